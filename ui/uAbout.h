// The about window: the product's name, description, version, credits and two contact links.
#pragma once

#include <QDialog>

class QFrame;
class QKeyEvent;
class QLabel;
class QPushButton;
class QShowEvent;
class TQxURLLabel;

class TAboutForm : public QDialog
{
    Q_OBJECT

public:
    explicit TAboutForm(QWidget* owner);
    ~TAboutForm() override;

    QFrame* Bevel1 = nullptr;
    QLabel* imgIcon = nullptr;
    QLabel* Label1 = nullptr;
    QLabel* Label2 = nullptr;
    QLabel* Label3 = nullptr;
    QLabel* Label4 = nullptr;
    QLabel* Label5 = nullptr;
    QLabel* Label6 = nullptr;
    QLabel* Label7 = nullptr;
    TQxURLLabel* QxURLLabel1 = nullptr;
    TQxURLLabel* QxURLLabel2 = nullptr;
    QPushButton* btnOK = nullptr;

    void btnOKClick();

protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
};

// The window while it is open (created by the main window, freed when it closes).
extern TAboutForm* AboutForm;
