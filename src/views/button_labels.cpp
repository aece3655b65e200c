#include "views/button_labels.h"

#include <wx/button.h>

namespace {

// The toolkit's size for the label and its padding alone, without the
// theme's default button width.
int label_width(wxButton* button) {
  const long style = button->GetWindowStyleFlag();
  if (style & wxBU_EXACTFIT) return button->GetBestSize().x;
  button->SetWindowStyleFlag(style | wxBU_EXACTFIT);
  button->InvalidateBestSize();
  const int width = button->GetBestSize().x;
  button->SetWindowStyleFlag(style);
  button->InvalidateBestSize();
  return width;
}

}  // namespace

void keep_button_labels_whole(wxWindow* root) {
  if (!root) return;
  if (auto* button = wxDynamicCast(root, wxButton)) {
    const wxSize min = button->GetMinSize();
    if (min.x > 0 && !button->GetLabel().empty()) {
      const int needed = label_width(button);
      const int text = button->GetTextExtent(button->GetLabelText()).x;
      // The toolkit draws a label wider than the room inside the padding
      // over the padding, whole: such a button keeps its width (and the
      // page its layout). Narrower than its padding, the button is drawn
      // blank; narrower than its text (and a pixel of frame each side),
      // the label is cut.
      const bool drawn_whole = min.x >= needed - text && min.x >= text + 2;
      if (!drawn_whole) {
        button->SetMinSize(wxSize(needed, min.y));
        if (button->GetSize().x < needed) button->SetSize(wxSize(needed, button->GetSize().y));
      }
    }
  }
  for (wxWindow* child : root->GetChildren()) keep_button_labels_whole(child);
}
