#pragma once
// Completion for an editable combo box that finds its items as every search of the window does:
// anywhere in the item, case and accents aside ("nunez" lists "V12345678 - NUÑEZ ANA").

class QComboBox;

namespace quorvi {

// Gives `combo` (editable) a completer whose list, as the user types, holds the items containing
// the text typed; choosing one makes it the combo box's current item.
void set_folded_completer(QComboBox* combo);

}  // namespace quorvi
