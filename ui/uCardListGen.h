// The card list generator window: builds a numbered list of random card numbers that pass the
// check, copies one to the clipboard and saves the list as the card list text file.
#pragma once

#include <QDialog>

class TCardListForm : public QDialog
{
    Q_OBJECT

public:
    explicit TCardListForm(QWidget* owner);
    ~TCardListForm() override;
};

// The window while it is open (created by the main window, freed when it closes).
extern TCardListForm* CardListForm;
