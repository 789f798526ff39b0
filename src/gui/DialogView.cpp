#include "gui/DialogView.h"

#include <string.h>

#include <QComboBox>
#include <QEvent>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMetaObject>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QTransform>
#include <vector>

#include "gui/CloseSignals.h"
#include "gui/ControlPlacements.h"
#include "gui/Pictures.h"
#include "lang/LanguageManager.h"

namespace quvo {
namespace {

constexpr const char* kControlId = "quvoControlId";

QString ToQString(std::wstring_view text) {
    return QString::fromWCharArray(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace

// A control as the language manager's mirroring walk sees it.
class DialogView::ControlWindow final : public ILanguageWindow {
  public:
    explicit ControlWindow(QWidget* widget) : m_widget(widget) {}
    void SetRightToLeft(bool rightToLeft) override {
        m_widget->setLayoutDirection(rightToLeft ? Qt::RightToLeft : Qt::LeftToRight);
    }
    void OnLanguageChanged() override {}
    std::vector<ILanguageWindow*> ChildWindows() override { return {}; }
    std::vector<ILanguageWindow*> OwnedWindows() override { return {}; }

  private:
    QWidget* m_widget;
};

DialogView::DialogView(CDialog& dialog, QWidget* parent)
    : QDialog(parent), m_dialog(dialog), m_units(dialog.Template()) {
    setFont(m_units.Font());
    setObjectName(QStringLiteral("dlg%1").arg(dialog.Template().id));
    // Fixed-size windows: no resize grip, no maximise, as the templates make them.
    setSizeGripEnabled(false);
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
}

DialogView::~DialogView() {
    // The widgets' copies of typed secrets go with them; empty them first.
    for (const auto& [id, widget] : m_widgets) {
        if (auto* edit = qobject_cast<QLineEdit*>(widget)) {
            edit->blockSignals(true);
            edit->clear();
        }
    }
}

void DialogView::Run() {
    Build();
    const CLanguageManger& manager = GetLanguageManager();
    // Mirrors (or not) and reads every state: the view shows the dialog as initialised.
    manager.MirrorWindowTree(*this, manager.IsRightToLeft());
    // Other threads' window messages: the wake-up only queues the dispatch into this loop;
    // what is queued with the view as context goes with the view.
    m_dialog.SetMessageWakeup([this]() {
        QMetaObject::invokeMethod(
            this, [this]() { DispatchMessages(); }, Qt::QueuedConnection);
    });
    if (m_dialog.HasMessages()) {
        DispatchMessages();
    }
    // After a close signal no dialog is shown any more: it ends as cancelled.
    if (!m_dialog.Ended() && !ClosingBySignal()) {
        exec();
    }
    m_dialog.SetMessageWakeup({});
}

void DialogView::DispatchMessages() {
    if (m_dialog.Ended()) {
        return;
    }
    m_dialog.DispatchMessages();
    if (m_dialog.Ended()) {
        FinishIfEnded();
    } else {
        Refresh();
    }
}

QWidget* DialogView::ControlWidget(int id) const {
    const auto found = m_widgets.find(id);
    return found != m_widgets.end() ? found->second : nullptr;
}

void DialogView::SetRightToLeft(bool rightToLeft) {
    m_rightToLeft = rightToLeft;
    setLayoutDirection(rightToLeft ? Qt::RightToLeft : Qt::LeftToRight);
}

void DialogView::OnLanguageChanged() {
    Refresh();
}

std::vector<ILanguageWindow*> DialogView::ChildWindows() {
    std::vector<ILanguageWindow*> children;
    for (const auto& window : m_controlWindows) {
        children.push_back(window.get());
    }
    return children;
}

void DialogView::Build() {
    for (const Control& control : m_dialog.Controls()) {
        QWidget* widget = MakeWidget(control);
        widget->setObjectName(QStringLiteral("ctl%1").arg(control.id));
        widget->setProperty(kControlId, control.id);
        widget->installEventFilter(this);
        m_widgets[control.id] = widget;
        m_controlWindows.push_back(std::make_unique<ControlWindow>(widget));
        Decorate(control, widget);
    }
}

QWidget* DialogView::MakeWidget(const Control& control) {
    const int id = control.id;
    switch (control.kind) {
        case ControlKind::Picture:
        case ControlKind::Label: {
            auto* label = new QLabel(this);
            label->setTextFormat(Qt::PlainText);
            label->setWordWrap(true);
            label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
            return label;
        }
        case ControlKind::Link: {
            auto* label = new QLabel(this);
            label->setTextFormat(Qt::RichText);
            label->setOpenExternalLinks(true);
            return label;
        }
        case ControlKind::Line: {
            auto* line = new QFrame(this);
            line->setFrameShape(QFrame::HLine);
            line->setFrameShadow(QFrame::Sunken);
            return line;
        }
        case ControlKind::ReadOnlyEdit: {
            const ControlPlacement* placement = FindPlacement(m_dialog.Template().id, id);
            if (placement != nullptr && placement->multiLine) {
                auto* text = new QPlainTextEdit(this);
                text->setReadOnly(true);
                return text;
            }
            [[fallthrough]];
        }
        case ControlKind::Edit:
        case ControlKind::PasswordEdit: {
            auto* edit = new QLineEdit(this);
            edit->setReadOnly(control.kind == ControlKind::ReadOnlyEdit);
            // A password field never shows what was typed, not even for a moment.
            edit->setEchoMode(control.kind == ControlKind::PasswordEdit ? QLineEdit::Password
                                                                        : QLineEdit::Normal);
            if (SecretText* member = m_dialog.EditText(id)) {
                edit->setText(ToQString(member->View()));
                connect(edit, &QLineEdit::textChanged, this,
                        [this, id](const QString& text) { StoreEdit(id, text); });
            } else if (control.kind == ControlKind::Edit) {
                // Only what the user types: the texts the dialog sets come back by Refresh.
                connect(edit, &QLineEdit::textEdited, this, [this, id](const QString& text) {
                    m_dialog.SetEditTextFromView(id, text.toStdWString());
                    EditChanged(id);
                    Refresh();
                });
            }
            return edit;
        }
        case ControlKind::Button: {
            auto* button = new QPushButton(this);
            button->setAutoDefault(false);
            button->setDefault(id == m_dialog.DefaultButton());
            connect(button, &QPushButton::clicked, this, [this, id]() { Press(id); });
            return button;
        }
        case ControlKind::DropDownList:
            return new QComboBox(this);
        case ControlKind::GroupBox:
            return new QGroupBox(this);
        case ControlKind::RadioButton: {
            auto* radio = new QRadioButton(this);
            // The dialog keeps its groups; Qt's own exclusivity would cross them.
            radio->setAutoExclusive(false);
            connect(radio, &QRadioButton::clicked, this, [this, id]() {
                m_dialog.SelectRadioFromView(id);
                Refresh();
            });
            return radio;
        }
        case ControlKind::Trackbar: {
            auto* slider = new QSlider(Qt::Horizontal, this);
            connect(slider, &QSlider::sliderReleased, this, [this, id, slider]() {
                TrackbarReleased(id, slider->value());
                Refresh();
            });
            return slider;
        }
        case ControlKind::Progress:
            return new QProgressBar(this);
    }
    return new QWidget(this);
}

void DialogView::StoreEdit(int id, const QString& text) {
    SecretText* member = m_dialog.EditText(id);
    if (member == nullptr) {
        return;
    }
    // The wide copy lives only as long as the assignment needs it.
    std::vector<wchar_t> wide(static_cast<size_t>(text.size()) + 1, L'\0');
    const qsizetype length = text.toWCharArray(wide.data());
    member->Assign(std::wstring_view(wide.data(), static_cast<size_t>(length)));
    explicit_bzero(wide.data(), wide.size() * sizeof(wchar_t));
}

void DialogView::Refresh() {
    setWindowTitle(ToQString(m_dialog.WindowText()));
    for (const Control& control : m_dialog.Controls()) {
        QWidget* widget = ControlWidget(control.id);
        if (widget == nullptr) {
            continue;
        }
        const QString text = ToQString(control.text);
        if (auto* button = qobject_cast<QPushButton*>(widget)) {
            button->setText(text);
        } else if (control.kind == ControlKind::Link) {
            static_cast<QLabel*>(widget)->setText(
                QStringLiteral("<a href=\"%1\">%1</a>").arg(text.toHtmlEscaped()));
        } else if (auto* label = qobject_cast<QLabel*>(widget);
                   label != nullptr && control.kind == ControlKind::Label) {
            label->setText(text);
        } else if (auto* plain = qobject_cast<QPlainTextEdit*>(widget)) {
            if (plain->toPlainText() != text) {
                plain->setPlainText(text);
            }
        } else if (auto* edit = qobject_cast<QLineEdit*>(widget);
                   edit != nullptr && m_dialog.EditText(control.id) == nullptr) {
            if (edit->text() != text) {
                edit->setText(text);
            }
        } else if (auto* group = qobject_cast<QGroupBox*>(widget)) {
            group->setTitle(text);
        } else if (auto* radio = qobject_cast<QRadioButton*>(widget)) {
            radio->setText(text);
            radio->setChecked(control.checked);
        } else if (auto* slider = qobject_cast<QSlider*>(widget)) {
            // Not while the user drags it: the release hands the position over.
            if (!slider->isSliderDown()) {
                const QSignalBlocker quiet(slider);
                slider->setRange(control.rangeMin, control.rangeMax);
                slider->setValue(control.position);
            }
        } else if (auto* progress = qobject_cast<QProgressBar*>(widget)) {
            progress->setRange(control.rangeMin, control.rangeMax);
            progress->setValue(control.position);
        }
        widget->setEnabled(control.enabled);
        widget->setHidden(!control.visible ||
                          FindPlacement(m_dialog.Template().id, control.id) == nullptr);
    }
    RefreshExtra();
    LayOut();
    if (QWidget* focused = ControlWidget(m_dialog.Focus())) {
        focused->setFocus(Qt::OtherFocusReason);
    }
}

QRect DialogView::TemplateRect(int id) const {
    const ControlPlacement* placement = FindPlacement(m_dialog.Template().id, id);
    return placement != nullptr ? m_units.ToPixels(placement->units) : QRect();
}

void DialogView::Place(QWidget* widget, const QRect& rect, int clientWidth) {
    if (widget == nullptr) {
        return;
    }
    QRect placed = rect;
    if (m_rightToLeft) {
        placed.moveLeft(clientWidth - rect.left() - rect.width());
    }
    widget->setGeometry(placed);
}

void DialogView::LayOut() {
    const DialogTemplate& dialogTemplate = m_dialog.Template();
    const int width = m_units.X(dialogTemplate.width);
    setFixedSize(width, m_units.Y(dialogTemplate.height));
    for (const auto& [id, widget] : m_widgets) {
        const QRect rect = TemplateRect(id);
        const Control* control = m_dialog.Item(id);
        if (control != nullptr && control->kind == ControlKind::Picture && !rect.isEmpty()) {
            QPixmap picture = DialogBitmap(id, rect.size());
            static_cast<QLabel*>(widget)->setPixmap(
                m_rightToLeft ? picture.transformed(QTransform().scale(-1, 1)) : picture);
        }
        Place(widget, rect, width);
    }
}

void DialogView::Press(int id) {
    // The handler may run nested dialogs; this view waits for it like the template would.
    m_dialog.PressButton(id);
    if (m_dialog.Ended()) {
        FinishIfEnded();
    } else {
        Refresh();
    }
}

void DialogView::FinishIfEnded() {
    if (m_dialog.Ended()) {
        done(m_dialog.Result());
    }
}

void DialogView::reject() {
    // Esc and the close box: the dialog decides; a refused close leaves the window open.
    m_dialog.Close();
    if (m_dialog.Ended()) {
        FinishIfEnded();
    } else {
        Refresh();
    }
}

bool DialogView::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::FocusIn) {
        const QVariant id = watched->property(kControlId);
        if (id.isValid()) {
            m_dialog.SetFocusFromView(id.toInt());
        }
    }
    return QDialog::eventFilter(watched, event);
}

}  // namespace quvo
