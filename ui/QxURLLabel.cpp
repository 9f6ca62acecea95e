#include "QxURLLabel.h"

TQxURLLabel::TQxURLLabel(QWidget* owner)
    : QLabel(owner)
{
}

TQxURLLabel::~TQxURLLabel() = default;
