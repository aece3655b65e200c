// Push buttons given a width in dialog units keep room for their labels.
// Dialog units follow the font while the theme's padding does not: with a
// small font on a scaled screen (GDK_SCALE=2 with GDK_DPI_SCALE=0.5) a
// "Save" of 30 units came out narrower than its padding, GTK warned at every
// start and drew the button blank.
#pragma once

class wxWindow;

// Raises the minimum width of every push button inside root (root too) that
// is narrower than its label with the theme's padding; wider ones keep
// theirs. Call once the controls are made and before they are laid out.
void keep_button_labels_whole(wxWindow* root);
