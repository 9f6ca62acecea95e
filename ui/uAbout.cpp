#include "uAbout.h"

TAboutForm* AboutForm = nullptr;

TAboutForm::TAboutForm(QWidget* owner)
    : QDialog(owner)
{
}

TAboutForm::~TAboutForm() = default;
