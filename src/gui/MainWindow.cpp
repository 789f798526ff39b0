#include "gui/MainWindow.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QShortcut>
#include <QStyle>
#include <QSystemTrayIcon>
#include <QToolBar>
#include <QTransform>
#include <QVBoxLayout>

#include "app/AppQuit.h"
#include "app/VUDIdovoDlg.h"
#include "dialogs/AboutDlg.h"
#include "gui/PageView.h"
#include "gui/Pictures.h"
#include "lang/LanguageManager.h"
#include "lang/LoadMessageText.h"

namespace quvo {
namespace {

QString ToQString(const std::wstring& text) {
    return QString::fromStdWString(text);
}

// The caption of command `id` in a menu tree; empty when no item has it.
std::wstring CaptionOf(const std::vector<MenuItem>& items, int id) {
    for (const MenuItem& item : items) {
        if (item.IsPopup()) {
            if (std::wstring caption = CaptionOf(item.submenu, id); !caption.empty()) {
                return caption;
            }
        } else if (item.commandId == id) {
            return item.caption;
        }
    }
    return {};
}

}  // namespace

QtMainWindow::QtMainWindow()
    : m_menus(GetLanguageManager()),
      m_ownPages([this](MessageId msg, MessageWParam wParam, MessageLParam lParam) {
          PostToWindow(msg, wParam, lParam);
      }) {
    setObjectName(QStringLiteral("dlg%1").arg(CVUDIdovoDlg::IDD));
    setWindowIcon(ProgramIcon());
    auto* central = new QWidget(this);
    auto* layout = new QVBoxLayout(central);
    layout->setContentsMargins(0, 0, 0, 12);
    m_banner = new QLabel(central);
    m_banner->setObjectName(QStringLiteral("banner"));
    m_banner->setFixedHeight(kBannerHeight);
    m_banner->setScaledContents(true);
    layout->addWidget(m_banner);
    m_product = new QLabel(central);
    m_product->setObjectName(QStringLiteral("product"));
    m_product->setTextFormat(Qt::PlainText);
    m_product->setAlignment(Qt::AlignCenter);
    QFont productFont = m_product->font();
    productFont.setBold(true);
    productFont.setPointSize(productFont.pointSize() + 4);
    m_product->setFont(productFont);
    layout->addWidget(m_product);
    m_pageArea = new QGridLayout;
    m_pageArea->setContentsMargins(0, 0, 0, 0);
    layout->addLayout(m_pageArea, 1);
    m_state = new QLabel(central);
    m_state->setObjectName(QStringLiteral("state"));
    m_state->setTextFormat(Qt::PlainText);
    m_state->setWordWrap(true);
    m_state->setAlignment(Qt::AlignCenter);
    m_state->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(m_state);
    setCentralWidget(central);
    resize(480, 320);
    m_ownPages.AddPage(m_pageWelcome, {});
    m_ownPages.AddPage(m_pageOption, {});

    m_idle.setInterval(kIdleMilliseconds);
    connect(&m_idle, &QTimer::timeout, this, [this]() {
        if (m_dialog != nullptr) {
            m_dialog->OnIdle();
            AfterCall();
            WatchDeviceEvents();
        }
    });
    m_languageCommand =
        std::make_unique<CLanguageCommand>(GetLanguageManager(), m_menus, LanguageWindow());
    m_toolBar = addToolBar(QString());
    m_toolBar->setObjectName(QStringLiteral("toolbar%1").arg(CMenuModel::IDR_TOOLBAR));
    m_toolBar->setMovable(false);
    m_toolBar->setToolButtonStyle(Qt::ToolButtonIconOnly);
    auto* exitKey = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_F4), this);
    connect(exitKey, &QShortcut::activated, this, [this]() { Command(CMenuModel::ID_APP_EXIT); });
}

LanguageCommandWindow QtMainWindow::LanguageWindow() {
    LanguageCommandWindow window;
    window.isRightToLeft = [this]() { return layoutDirection() == Qt::RightToLeft; };
    window.mirror = [this](bool rightToLeft) {
        GetLanguageManager().MirrorWindowTree(*this, rightToLeft);
        QGuiApplication::setLayoutDirection(rightToLeft ? Qt::RightToLeft : Qt::LeftToRight);
    };
    window.barsChanged = [this]() { BuildMenus(); };
    return window;
}

QtMainWindow::~QtMainWindow() {
    RemoveTrayIcon();
}

void QtMainWindow::Run(CVUDIdovoDlg& dialog) {
    m_dialog = &dialog;
    const CLanguageManger& manager = GetLanguageManager();
    manager.MirrorWindowTree(*this, manager.IsRightToLeft());
    // Language switches from now on tell the user that some texts wait for a restart.
    m_languageCommand->SetWarnOnLanguageChange(true);
    // The window's logic shows its own pages once it has them; until then the view's.
    if (!LogicInitialised()) {
        m_ownPages.ShowPage(m_pageWelcome);
    }
    // The menus of the model now in use.
    BuildMenus();
    StateChanged();
    EnsureTrayIcon();
    show();
    QTimer::singleShot(CVUDIdovoDlg::START_TIMER_MS, this, [this]() {
        if (m_dialog != nullptr && !m_dialog->Ended()) {
            m_dialog->OnTimer(m_dialog->StartTimerId());
            AfterCall();
        }
    });
    m_idle.start();
    WatchDeviceEvents();
    if (!dialog.Ended()) {
        m_loop.exec();
    }
    m_idle.stop();
    m_deviceEvents.reset();
    hide();
    m_dialog = nullptr;
}

void QtMainWindow::WatchDeviceEvents() {
    const int descriptor = m_dialog != nullptr ? m_dialog->DeviceEventDescriptor() : -1;
    if (descriptor < 0 || (m_deviceEvents != nullptr && m_deviceEvents->socket() == descriptor)) {
        return;
    }
    m_deviceEvents = std::make_unique<QSocketNotifier>(descriptor, QSocketNotifier::Read);
    connect(m_deviceEvents.get(), &QSocketNotifier::activated, this, [this]() {
        if (m_dialog != nullptr) {
            m_dialog->OnIdle();
            AfterCall();
        }
    });
}

void QtMainWindow::AfterCall() {
    if (m_dialog == nullptr) {
        return;
    }
    if (m_dialog->Ended()) {
        m_loop.quit();
        return;
    }
    StateChanged();
}

void QtMainWindow::StateChanged() {
    if (m_dialog == nullptr) {
        return;
    }
    setWindowTitle(ToQString(m_dialog->Title()));
    QPixmap banner = DialogBitmap(CAboutDlg::BannerBitmap(), QSize(width(), kBannerHeight));
    if (layoutDirection() == Qt::RightToLeft) {
        banner = banner.transformed(QTransform().scale(-1, 1));
    }
    m_banner->setPixmap(banner);
    m_product->setText(ToQString(LoadMessageText("IDS_STRING_PRODUCT_NAME", 124)));
    // Where drive S:'s files are while it is open; a dash while it is not.
    const QString folder = QString::fromStdString(CVUDIdovoDlg::DriveFolder());
    m_state->setText(m_dialog->DriveOpened() ? QStringLiteral("S:  %1").arg(folder)
                                             : QStringLiteral("S:  \u2014"));
    SyncPages();
}

bool QtMainWindow::LogicInitialised() const {
    return m_dialog != nullptr && !m_dialog->Pages().Pages().empty();
}

CPageSet& QtMainWindow::ActivePages() {
    return LogicInitialised() ? m_dialog->Pages() : m_ownPages;
}

CMenuModel& QtMainWindow::Menus() {
    return LogicInitialised() ? m_dialog->Menus() : m_menus;
}

const CPageSet& QtMainWindow::Pages() const {
    return const_cast<QtMainWindow*>(this)->ActivePages();
}

void QtMainWindow::PageChanged() {
    SyncPages();
}

void QtMainWindow::MinimizeWindow() {
    MinimizeToTray({}, {}, {});
}

void QtMainWindow::RestoreWindow() {
    RestoreFromTray();
}

void QtMainWindow::PageActed() {
    // What the page posted (WM_SELECT_PAGE) reaches the window's logic now.
    if (LogicInitialised()) {
        m_dialog->DispatchPosted();
    }
    SyncPages();
}

void QtMainWindow::SyncPages() {
    for (const PageEntry& entry : ActivePages().Pages()) {
        if (!entry.page->IsWindow() || PageView(entry.templateId) != nullptr) {
            continue;
        }
        // Stacked in one cell: only the page showing takes the space.
        auto* view = new QtPageView(*entry.page, centralWidget(), [this]() { PageActed(); });
        m_pageArea->addWidget(view, 0, 0);
        m_pageViews.push_back(view);
    }
    for (QtPageView* view : m_pageViews) {
        if (!IsActivePage(view->Page())) {
            view->hide();
            continue;
        }
        const bool wasVisible = view->isVisible();
        view->Refresh();
        if (view->isVisible() && !wasVisible) {
            view->FocusPageControl();
        }
    }
}

QtPageView* QtMainWindow::PageView(int templateId) const {
    for (QtPageView* view : m_pageViews) {
        if (view->Page().TemplateId() == templateId) {
            return view;
        }
    }
    return nullptr;
}

void QtMainWindow::PostToWindow(MessageId msg, MessageWParam wParam, MessageLParam) {
    // Posted: runs from the loop once the page's own handling is over.
    QMetaObject::invokeMethod(
        this,
        [this, msg, wParam]() {
            if (msg == WM_SELECT_PAGE) {
                ActivePages().OnSelectPage(wParam);
                SyncPages();
            }
        },
        Qt::QueuedConnection);
}

void QtMainWindow::BuildMenus() {
    Menus().TranslateTopLevel();
    for (QAction* action : menuBar()->actions()) {
        if (action->menu() != nullptr && action->menu()->parent() == menuBar()) {
            action->menu()->deleteLater();
        }
    }
    menuBar()->clear();
    for (MenuItem& top : Menus().MenuBar()) {
        QMenu* menu = menuBar()->addMenu(ToQString(top.caption));
        MenuItem* item = &top;
        // Each opening translates what is still untranslated and fills the language list.
        connect(menu, &QMenu::aboutToShow, this, [this, menu, item]() {
            Menus().OnInitMenuPopup(item->submenu);
            FillMenu(*menu, item->submenu);
        });
        FillMenu(*menu, top.submenu);
    }
    BuildToolBar();
}

void QtMainWindow::BuildToolBar() {
    m_toolBar->clear();
    Menus().TranslateToolTips();
    for (const ToolButton& button : Menus().ToolBar()) {
        if (button.commandId == 0) {
            m_toolBar->addSeparator();
            continue;
        }
        QStyle::StandardPixmap picture = QStyle::SP_DialogCloseButton;
        if (button.commandId == CMenuModel::ID_APP_ABOUT) {
            picture = QStyle::SP_MessageBoxInformation;
        } else if (button.commandId == CMenuModel::ID_MINIMIZE_TO_TRAY) {
            picture = QStyle::SP_TitleBarMinButton;
        }
        QAction* action = m_toolBar->addAction(style()->standardIcon(picture), QString());
        action->setObjectName(QStringLiteral("tool%1").arg(button.commandId));
        // A button the language file gives no tooltip is named by its menu caption.
        std::wstring tip = button.tooltip;
        if (tip.empty()) {
            tip = GetLanguageManager().GetCommandText(button.commandId);
            if (tip.empty()) {
                tip = CaptionOf(Menus().MenuBar(), button.commandId);
            }
            tip = tip.substr(0, tip.find(L'\t'));
            std::erase(tip, L'&');
        }
        action->setToolTip(ToQString(tip));
        const int id = button.commandId;
        connect(
            action, &QAction::triggered, this, [this, id]() { Command(id); }, Qt::QueuedConnection);
    }
}

void QtMainWindow::FillMenu(QMenu& menu, std::vector<MenuItem>& items) {
    // The submenus are made anew with their items; the old ones would pile up otherwise.
    for (QAction* action : menu.actions()) {
        if (action->menu() != nullptr && action->menu()->parent() == &menu) {
            action->menu()->deleteLater();
        }
    }
    menu.clear();
    for (MenuItem& item : items) {
        if (item.hidden) {
            continue;
        }
        if (item.separator) {
            menu.addSeparator();
            continue;
        }
        if (item.IsPopup()) {
            QMenu* submenu = menu.addMenu(ToQString(item.caption));
            MenuItem* popup = &item;
            connect(submenu, &QMenu::aboutToShow, this, [this, submenu, popup]() {
                // The menu bar and the tray menu each hold a language list of their own: a
                // list that was never filled asks for it even when the other one has it.
                if (popup->submenu.size() == 1 &&
                    popup->submenu.front().commandId == CMenuModel::ID_LANGUAGE_PLACEHOLDER) {
                    Menus().SetRebuildLanguageMenu();
                }
                Menus().OnInitMenuPopup(popup->submenu);
                FillMenu(*submenu, popup->submenu);
            });
            FillMenu(*submenu, item.submenu);
            continue;
        }
        QAction* action = menu.addAction(ToQString(item.caption));
        const int id = item.commandId;
        action->setObjectName(QStringLiteral("cmd%1").arg(id));
        if (item.isDefault) {
            QFont bold = action->font();
            bold.setBold(true);
            action->setFont(bold);
        }
        if (CMenuModel::IsLanguageCommand(id)) {
            const CommandState state = CMenuModel::LanguageCommandState(GetLanguageManager(), id);
            action->setEnabled(state.enabled);
            action->setCheckable(true);
            action->setChecked(state.checked);
        }
        // Queued: the menu closes before the command opens its dialogs.
        connect(
            action, &QAction::triggered, this, [this, id]() { Command(id); }, Qt::QueuedConnection);
    }
}

void QtMainWindow::Command(int id) {
    if (m_dialog == nullptr || m_dialog->Ended()) {
        return;
    }
    if (LogicInitialised()) {
        // The window's logic handles every command; the view follows what it changed.
        m_dialog->OnCommand(id);
        SyncPages();
    } else if (CMenuModel::IsLanguageCommand(id)) {
        m_languageCommand->OnLanguageCommand(id);
    } else if (id == CMenuModel::ID_APP_ABOUT) {
        CAboutDlg().DoModal();
    } else if (id == CMenuModel::ID_HELP_TOPICS) {
        m_help.OnHelpTopics();
    } else if (id == CMenuModel::ID_HOME_PAGE) {
        m_help.OnHomePage();
    } else if (id == CMenuModel::ID_SALES_MAIL) {
        m_help.OnSalesMail();
    } else if (id == CMenuModel::ID_HELP_UPDATE) {
        m_help.OnHelpUpdate();
    } else if (id == CMenuModel::ID_OPTION || id == CMenuModel::ID_SHOW_OPTIONS) {
        ShowOptions();
    } else if (id == CMenuModel::ID_MINIMIZE_TO_TRAY || id == CMenuModel::ID_TRAY_RESTORE) {
        if (isVisible() && !isMinimized()) {
            MinimizeToTray({}, {}, {});
        } else {
            RestoreFromTray();
        }
    } else {
        m_dialog->OnCommand(id);
    }
    AfterCall();
}

void QtMainWindow::MinimizeToTray(const std::wstring& title, const std::wstring& text,
                                  const std::string&) {
    if (!QSystemTrayIcon::isSystemTrayAvailable()) {
        // No tray on this desktop: the window goes to the task bar instead of vanishing.
        showMinimized();
        return;
    }
    EnsureTrayIcon();
    hide();
    if (!title.empty() || !text.empty()) {
        m_tray->showMessage(ToQString(title), ToQString(text), QSystemTrayIcon::Information);
    }
}

void QtMainWindow::EnsureTrayIcon() {
    if (m_tray.isNull()) {
        m_tray = new QSystemTrayIcon(ProgramIcon(), this);
        m_tray->setContextMenu(&TrayMenu());
        connect(
            m_tray, &QSystemTrayIcon::activated, this,
            [this](QSystemTrayIcon::ActivationReason reason) {
                if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick) {
                    RestoreFromTray();
                }
            });
    }
    m_tray->setToolTip(ToQString(LoadMessageText("IDS_STRING_PRODUCT_NAME", 124)));
    if (QSystemTrayIcon::isSystemTrayAvailable()) {
        m_tray->show();
    }
}

QSystemTrayIcon* QtMainWindow::TrayIcon() const {
    return m_tray.data();
}

bool QtMainWindow::ControlKeyHeld() const {
    return (QGuiApplication::queryKeyboardModifiers() & Qt::ControlModifier) != 0;
}

bool QtMainWindow::IsActivePage(const CPageDlg& page) {
    for (const PageEntry& entry : ActivePages().Pages()) {
        if (entry.page == &page) {
            return true;
        }
    }
    return false;
}

void QtMainWindow::ShowOptions() {
    m_ownPages.ShowPage(m_pageOption);
    SyncPages();
}

QMenu& QtMainWindow::TrayMenu() {
    if (m_trayMenu.isNull()) {
        m_trayMenu = new QMenu(this);
        m_trayMenu->setObjectName(QStringLiteral("menu%1").arg(CMenuModel::IDR_TRAY_MENU));
        QMenu* menu = m_trayMenu.data();
        // The tray's menu is loaded afresh for every opening; the items stay in a member
        // because the submenus' openings refer to them.
        connect(menu, &QMenu::aboutToShow, this, [this, menu]() {
            m_trayItems = CMenuModel::LoadTrayMenu();
            Menus().OnInitMenuPopup(m_trayItems);
            FillMenu(*menu, m_trayItems);
        });
        m_trayItems = CMenuModel::LoadTrayMenu();
        FillMenu(*menu, m_trayItems);
    }
    return *m_trayMenu;
}

void QtMainWindow::RestoreFromTray() {
    showNormal();
    raise();
    activateWindow();
}

void QtMainWindow::RemoveTrayIcon() {
    if (!m_tray.isNull()) {
        m_tray->hide();
        delete m_tray.data();
    }
}

void QtMainWindow::SetRightToLeft(bool rightToLeft) {
    setLayoutDirection(rightToLeft ? Qt::RightToLeft : Qt::LeftToRight);
}

void QtMainWindow::OnLanguageChanged() {
    for (const PageEntry& entry : ActivePages().Pages()) {
        entry.page->SendMessage(WM_LANGUAGE_CHANGED, 0, 0);
    }
    BuildMenus();
    StateChanged();
}

void QtMainWindow::closeEvent(QCloseEvent* event) {
    // The close box asks first; the window goes only when the logic has ended.
    event->ignore();
    if (m_dialog != nullptr) {
        m_dialog->OnSysClose();
        AfterCall();
    }
}

void QtMainWindow::CloseBySignal() {
    if (m_dialog == nullptr) {
        PostQuitMessage(0);
        return;
    }
    m_dialog->OnClose();
    AfterCall();
}

void QtMainWindow::keyPressEvent(QKeyEvent* event) {
    if (m_dialog == nullptr) {
        QMainWindow::keyPressEvent(event);
        return;
    }
    switch (event->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
            m_dialog->OnOK();
            break;
        case Qt::Key_Escape:
            // The main window swallows Esc: it never reaches the window's Cancel.
            event->accept();
            return;
        default:
            QMainWindow::keyPressEvent(event);
            return;
    }
    AfterCall();
}

}  // namespace quvo
