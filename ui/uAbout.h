// The about window: the product's name, description, version, credits and two contact links.
#pragma once

#include <QDialog>

class TAboutForm : public QDialog
{
    Q_OBJECT

public:
    explicit TAboutForm(QWidget* owner);
    ~TAboutForm() override;
};

// The window while it is open (created by the main window, freed when it closes).
extern TAboutForm* AboutForm;
