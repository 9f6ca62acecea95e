#include "HelpViewer.h"

#include "Placement.h"
#include "Shell.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QPointer>
#include <QTextBrowser>
#include <QUrl>
#include <QVBoxLayout>
#include <QWidget>

namespace ondrel::ui {

namespace {

QPointer<QWidget>& viewer()
{
    static QPointer<QWidget> window;
    return window;
}

QUrl urlFor(const QString& helpFile)
{
    if (helpFile.startsWith(QLatin1String(":/")))
        return QUrl(QStringLiteral("qrc") + helpFile);
    return QUrl::fromLocalFile(helpFile);
}

QWidget* createViewer()
{
    auto* window = new QWidget(nullptr, Qt::Window);
    window->setObjectName(QStringLiteral("HelpViewer"));
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->setWindowTitle(QStringLiteral("Ondrel Help"));
    auto* layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* browser = new QTextBrowser(window);
    browser->setObjectName(QStringLiteral("HelpBrowser"));
    // The program's small window font is too small for reading pages of text.
    QFont font = browser->font();
    font.setPixelSize(14);
    browser->setFont(font);
    // Pages of the help file stay in the viewer; web and mail addresses go to the desktop.
    browser->setOpenLinks(false);
    QObject::connect(browser, &QTextBrowser::anchorClicked, browser, [browser](const QUrl& url) {
        const QString scheme = url.scheme();
        if (scheme == QLatin1String("http") || scheme == QLatin1String("https") || scheme == QLatin1String("mailto"))
            ShellOpen(url.toString());
        else
            browser->setSource(url);
    });
    layout->addWidget(browser);
    window->resize(560, 520);
    CenterOnScreen(window);
    return window;
}

} // namespace

QString ProgramHelpFile()
{
    const QString installed
        = QDir::cleanPath(QCoreApplication::applicationDirPath() + QStringLiteral("/../share/ondrel/ondrel.html"));
    if (QFileInfo::exists(installed))
        return installed;
    return QStringLiteral(":/help/ondrel.html");
}

void ShowHelpContents(const QString& helpFile)
{
    QWidget* window = viewer();
    if (!window) {
        window = createViewer();
        viewer() = window;
    }
    auto* browser = window->findChild<QTextBrowser*>(QStringLiteral("HelpBrowser"));
    // Always the contents page, even when the viewer was left on another page.
    browser->setSource(urlFor(helpFile));
    browser->scrollToAnchor(QStringLiteral("contents"));
    window->show();
    window->raise();
    window->activateWindow();
}

QWidget* HelpViewerWindow()
{
    return viewer();
}

} // namespace ondrel::ui
