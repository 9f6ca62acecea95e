#include "uCardListGen.h"

TCardListForm* CardListForm = nullptr;

TCardListForm::TCardListForm(QWidget* owner)
    : QDialog(owner)
{
}

TCardListForm::~TCardListForm() = default;
