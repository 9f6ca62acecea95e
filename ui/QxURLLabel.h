// A label that behaves like a link: blue underlined text under a hand pointer that opens its
// target with the desktop shell when clicked and copies its caption from a context menu.
#pragma once

#include <QLabel>

class TQxURLLabel : public QLabel
{
    Q_OBJECT

public:
    explicit TQxURLLabel(QWidget* owner = nullptr);
    ~TQxURLLabel() override;
};
