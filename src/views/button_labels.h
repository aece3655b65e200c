// Push buttons given a width in dialog units keep room for their labels.
// Dialog units follow the font while the theme's padding does not: with a
// small font on a scaled screen (GDK_SCALE=2 with GDK_DPI_SCALE=0.5) a
// "Save" of 30 units came out narrower than its padding, GTK warned at every
// start and drew the button blank.
#pragma once

class wxWindow;

// Raises to its label's width with the theme's padding the minimum width of
// every push button inside root (root too) whose label would be drawn blank
// or cut; the others keep theirs, so that pages keep their layout at the
// usual scale. Call once the controls are made and before they are laid out.
void keep_button_labels_whole(wxWindow* root);
