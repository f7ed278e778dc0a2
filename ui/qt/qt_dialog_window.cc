/*
 * Builds a Qt dialog from a dialog template and carries traffic both ways between Qt and a Dialog
 * object. The constructor creates the widget, measures its font, places the controls and chains
 * the tab stops, in that order, since each step uses the one before. Afterwards DialogWidget and
 * the signal connections turn user input into Handle calls on the Dialog, which answers through
 * the control, menu and caption methods here. The list controls_ is what these methods share: it
 * ties each id to its widget and to the text last given to it. RunModal runs a nested event loop
 * that EndModal stops after storing the result.
 */
#include "ui/qt/qt_dialog_window.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QDialog>
#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QEventLoop>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QStyle>
#include <QTextDocument>
#include <QTimer>
#include <QUrl>

#include <climits>
#include <filesystem>
#include <optional>

#include "ui/qt/qt_list_box.h"
#include "ui/qt/qt_text.h"
#include "ui/qt/resource_icons.h"

namespace devicesieve {
namespace {

// Controls without an id (labels) are never found.
template <class Controls>
auto FindControl(Controls& controls, int controlId) -> decltype(&controls.front()) {
  if (controlId == kNoControlId)
    return nullptr;
  // Where two controls share an id, the first in template order is the one found.
  for (auto& control : controls) {
    if (control.id == controlId)
      return &control;
  }
  return nullptr;
}

bool IsPushButton(ControlKind kind) {
  return kind == ControlKind::kPushButton || kind == ControlKind::kDefaultPushButton;
}

bool HasStyle(const ControlTemplate& control, std::uint32_t bits) {
  // A style may be several bits wide, and having only some of them does not count as having the
  // style.
  return (control.style & bits) == bits;
}

// Enter and Escape count only without modifiers (Enter on the keypad carries the
// keypad modifier), and F1 only without Shift, Ctrl or Alt.
bool IsPlainKey(const QKeyEvent& event) {
  const Qt::KeyboardModifiers modifiers = event.modifiers() & ~Qt::KeypadModifier;
  return modifiers == Qt::NoModifier;
}

// The chord of a key press, or nothing for a key that is no chord (Alt and Meta
// chords among them).
std::optional<KeyChord> ChordOf(const QKeyEvent& event) {
  // Without the keypad modifier, Delete or Insert on the keypad is the same chord as the key
  // elsewhere on the keyboard.
  const Qt::KeyboardModifiers modifiers = event.modifiers() & ~Qt::KeypadModifier;
  if ((modifiers & (Qt::AltModifier | Qt::MetaModifier)) != 0)
    return std::nullopt;
  const int key = event.key();
  std::optional<Key> chordKey;
  if (key >= Qt::Key_A && key <= Qt::Key_Z) {
    chordKey = LetterKey(static_cast<char>('A' + (key - Qt::Key_A)));
  } else if (key == Qt::Key_Insert) {
    chordKey = Key::kInsert;
  } else if (key == Qt::Key_Delete) {
    chordKey = Key::kDelete;
  } else if (key >= Qt::Key_F2 && key <= Qt::Key_F12) {
    // This needs the Key values from kF2 to kF12 to be consecutive, as Qt's are: F5 is three after
    // F2 and becomes kF2 + 3. F1 is left out here because keyPressEvent handles it as the help
    // key.
    chordKey = static_cast<Key>(static_cast<int>(Key::kF2) + (key - Qt::Key_F2));
  }
  if (!chordKey)
    return std::nullopt;
  return KeyChord{*chordKey, ModifiersOf((modifiers & Qt::ControlModifier) != 0,
                                         (modifiers & Qt::ShiftModifier) != 0)};
}

Qt::WindowFlags WindowFlagsFor(const DialogTemplate& dialogTemplate, QWidget* ownerWidget) {
  Qt::WindowFlags flags = ownerWidget != nullptr ? Qt::Dialog : Qt::Window;
  // This hint switches off Qt's default title bar buttons, so the window gets just those that the
  // template's styles add below.
  flags |= Qt::CustomizeWindowHint;
  if (dialogTemplate.Has(style::kCaption))
    flags |= Qt::WindowTitleHint;
  if (dialogTemplate.Has(style::kSysMenu)) {
    flags |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
  }
  if (dialogTemplate.Has(style::kMinimizeBox))
    flags |= Qt::WindowMinimizeButtonHint;
  return flags;
}

// A caption is shown as it stands; Qt would otherwise take "[*]" for the mark of
// a modified document.
QString LiteralTitle(QString title) {
  return title.replace(QStringLiteral("[*]"), QStringLiteral("[*][*]"));
}

// The dropped items that are local files. The window acts on the first item
// alone, so when that one is not a local file the drop gives nothing, rather than
// letting a later item take its place.
std::vector<std::filesystem::path> LocalFiles(const QMimeData* mimeData) {
  std::vector<std::filesystem::path> paths;
  if (mimeData == nullptr || !mimeData->hasUrls())
    return paths;
  const QList<QUrl> urls = mimeData->urls();
  if (urls.isEmpty() || !urls.front().isLocalFile())
    return paths;
  for (const QUrl& url : urls) {
    if (url.isLocalFile())
      paths.push_back(NativePath(url.toLocalFile()));
  }
  return paths;
}

// The place in the template tells apart the names of labels, which all share the one id that means
// none.
QString ControlName(const ControlTemplate& control, std::size_t place) {
  if (control.id != kNoControlId)
    return QStringLiteral("control-%1").arg(control.id);
  return QStringLiteral("label-%1").arg(place);
}

// A native control's text ends at its first zero character, so one pasted
// into a box ends the text read from it here too.
QString TextBeforeFirstZero(const QString& text) {
  const qsizetype zero = text.indexOf(QChar(u'\0'));
  return zero < 0 ? text : text.left(zero);
}

QString WidgetText(const QWidget& widget) {
  if (const auto* edit = qobject_cast<const QLineEdit*>(&widget))
    return edit->text();
  if (const auto* button = qobject_cast<const QAbstractButton*>(&widget))
    return button->text();
  if (const auto* label = qobject_cast<const QLabel*>(&widget))
    return label->text();
  // A list box matches none of the casts and reads as empty text.
  return {};
}

void SetWidgetText(QWidget& widget, const QString& text) {
  if (auto* edit = qobject_cast<QLineEdit*>(&widget)) {
    edit->setText(text);
    return;
  }
  if (auto* button = qobject_cast<QAbstractButton*>(&widget)) {
    button->setText(text);
    return;
  }
  if (auto* label = qobject_cast<QLabel*>(&widget))
    label->setText(text);
}

}  // namespace

// The window's own events: keys that a control leaves unhandled, the close box,
// the context menu, and drops. Everything becomes a call on the Dialog.
class DialogWidget final : public QDialog {
 public:
  DialogWidget(QtDialogWindow& window, QWidget* ownerWidget, Qt::WindowFlags flags)
      : QDialog(ownerWidget, flags), window_(window) {}

  // The window's key chords reach it before the focused control sees the key,
  // whichever control that is, but only while no box of the window is open.
  bool eventFilter(QObject* watched, QEvent* event) override {
    // The filter sits on the window and on each control, and a key that a control ignores travels
    // on to the window. Looking only at the first receiver keeps one key press from being offered
    // to the dialog twice.
    if (event->type() != QEvent::KeyPress || watched != KeyReceiver())
      return QDialog::eventFilter(watched, event);
    const std::optional<KeyChord> chord = ChordOf(*static_cast<QKeyEvent*>(event));
    if (!chord || !isEnabled())
      return QDialog::eventFilter(watched, event);
    // While this window is modal itself it is the active modal widget, so only another one, such
    // as a message box, holds the chords back.
    QWidget* modal = QApplication::activeModalWidget();
    if (modal != nullptr && modal != this)
      return QDialog::eventFilter(watched, event);
    // A chord that the dialog declines goes on to the focused control, so it can still work there
    // as an editing key.
    if (!window_.dialog_.HandleKey(*chord, window_.FocusedControlId()))
      return QDialog::eventFilter(watched, event);
    event->accept();
    return true;
  }

 protected:
  void keyPressEvent(QKeyEvent* event) override {
    if (!IsPlainKey(*event)) {
      // Calling QWidget's handler rather than QDialog's matters: QDialog would click a default
      // button on Enter and hide the window on Escape by itself, without EndModal storing a
      // result.
      QWidget::keyPressEvent(event);
      return;
    }
    switch (event->key()) {
      case Qt::Key_Return:
      case Qt::Key_Enter:
        window_.dialog_.HandleCommand(window_.EnterCommand());
        return;
      case Qt::Key_Escape:
        window_.dialog_.HandleCommand(IDCANCEL);
        return;
      case Qt::Key_F1:
        window_.dialog_.HandleHelpKey();
        return;
      default:
        QWidget::keyPressEvent(event);
    }
  }

  // The close box asks, as Esc does; the window stays until EndModal.
  void closeEvent(QCloseEvent* event) override {
    // An accepted close event would hide the window at once, while RunModal's loop went on
    // waiting.
    event->ignore();
    window_.dialog_.HandleCommand(IDCANCEL);
  }

  void contextMenuEvent(QContextMenuEvent* event) override {
    if (window_.contextMenu_->isEmpty()) {
      event->ignore();
      return;
    }
    window_.contextMenu_->popup(event->globalPos());
  }

  void dragEnterEvent(QDragEnterEvent* event) override { AcceptLocalFiles(*event); }
  void dragMoveEvent(QDragMoveEvent* event) override { AcceptLocalFiles(*event); }

  // The drop completes before the dialog acts on it, so that a message box the
  // dialog shows does not hold up the program the files came from.
  void dropEvent(QDropEvent* event) override {
    // The paths are copied out now because the event and its data do not outlive this handler.
    std::vector<std::filesystem::path> paths = LocalFiles(event->mimeData());
    if (paths.empty()) {
      event->ignore();
      return;
    }
    event->acceptProposedAction();
    // With this widget as the timer's context, the pending call is dropped if the widget is
    // destroyed first.
    QTimer::singleShot(
        0, this, [this, paths = std::move(paths)] { window_.dialog_.HandleDropFiles(paths); });
  }

 private:
  // The widget a key press goes to first: the focused control, or the window.
  QObject* KeyReceiver() {
    // Qt answers with the child that has the focus in this window, or would get it when the window
    // becomes active, and with null if there is none.
    QWidget* focused = focusWidget();
    return focused != nullptr ? static_cast<QObject*>(focused) : this;
  }

  // Enter and move events use the same test as the drop itself, so the cursor shows beforehand
  // whether the drop will be taken.
  static void AcceptLocalFiles(QDropEvent& event) {
    if (LocalFiles(event.mimeData()).empty()) {
      event.ignore();
      return;
    }
    event.acceptProposedAction();
  }

  QtDialogWindow& window_;
};

// An owner makes this a window-modal dialog that blocks the owner's window; without one it is an
// independent top-level window. The new widget receives a reference to this object while it is
// still under construction, and its constructor only stores it.
QtDialogWindow::QtDialogWindow(Dialog& dialog, const DialogTemplate& dialogTemplate,
                               QtDialogWindow* owner)
    : dialog_(dialog) {
  QWidget* ownerWidget = owner != nullptr ? owner->widget_.data() : nullptr;
  widget_ = new DialogWidget(*this, ownerWidget, WindowFlagsFor(dialogTemplate, ownerWidget));
  widget_->setObjectName(QStringLiteral("dialog-%1").arg(dialogTemplate.id));
  widget_->setWindowModality(ownerWidget != nullptr ? Qt::WindowModal : Qt::NonModal);
  widget_->setWindowTitle(LiteralTitle(ShownText(dialogTemplate.caption)));
  widget_->setFont(DialogFont(dialogTemplate.fontName, dialogTemplate.fontPointSize));
  // The base units must come from the widget's final font and before CreateControls, which scales
  // each control's rectangle by them.
  baseUnits_ = BaseUnitsOf(widget_->font());

  // Only the template's size is used, not its position. At a horizontal base unit of 6, a width of
  // 200 units becomes 200 * 6 / 4 = 300 pixels.
  const PixelRect client = DialogUnitsToPixels(
      {0, 0, dialogTemplate.rect.width, dialogTemplate.rect.height}, baseUnits_);
  // Controls never move, so a sizing border only lets the user show more or
  // less of the window.
  if (dialogTemplate.Has(style::kThickFrame)) {
    widget_->resize(client.width, client.height);
  } else {
    widget_->setFixedSize(client.width, client.height);
  }
  widget_->setAcceptDrops((dialogTemplate.exStyle & style::kExAcceptFiles) != 0);
  contextMenu_ = new QMenu(widget_);

  CreateControls(dialogTemplate);
  ChainTabStops(dialogTemplate);
  // The window filters its own events too, for the case that no control has the focus and keys go
  // straight to it.
  widget_->installEventFilter(widget_);
  for (const Control& control : controls_)
    control.widget->installEventFilter(widget_);
}

QtDialogWindow::~QtDialogWindow() {
  if (loop_ != nullptr)
    loop_->exit();
  // The list box objects go first, while deleting the widget afterwards also deletes its children,
  // among them the control widgets and the menu.
  controls_.clear();
  delete widget_.data();
}

// Makes one widget for each template control and appends one entry to controls_ each time, so an
// entry's index equals its place in the template. ChainTabStops relies on this.
void QtDialogWindow::CreateControls(const DialogTemplate& dialogTemplate) {
  const int largeIconSize = widget_->style()->pixelMetric(QStyle::PM_LargeIconSize);
  for (std::size_t place = 0; place < dialogTemplate.controls.size(); ++place) {
    const ControlTemplate& source = dialogTemplate.controls[place];
    Control control;
    control.id = source.id;
    control.kind = source.kind;
    control.style = source.style;
    // The given bytes and the text shown for them are kept as a pair. ControlText compares the
    // shown text with the widget's to tell whether the bytes still hold.
    control.bytesGiven = source.text;
    control.textShown = ShownText(source.text);
    const PixelRect rect = DialogUnitsToPixels(source.rect, baseUnits_);
    const bool tabStop = HasStyle(source, style::kTabStop);

    switch (source.kind) {
      case ControlKind::kEditBox: {
        // The text is passed before the signal is connected, so the template's own text does not
        // reach the dialog as an edit.
        auto* edit = new QLineEdit(control.textShown, widget_);
        // QLineEdit would otherwise stop at its default of 32767 characters.
        edit->setMaxLength(INT_MAX);
        edit->setFrame(HasStyle(source, style::kBorder));
        const int id = source.id;
        // The id is captured by value because the signal can fire long after this loop and its
        // references are gone.
        QObject::connect(edit, &QLineEdit::textChanged, widget_,
                         [this, id] { dialog_.HandleEditChange(id); });
        control.widget = edit;
        break;
      }
      case ControlKind::kPushButton:
      case ControlKind::kDefaultPushButton: {
        auto* button = new QPushButton(control.textShown, widget_);
        // Enter in another control must not click a plain button.
        button->setAutoDefault(false);
        button->setDefault(source.kind == ControlKind::kDefaultPushButton);
        const int id = source.id;
        QObject::connect(button, &QAbstractButton::clicked, widget_,
                         [this, id] { dialog_.HandleCommand(id); });
        control.widget = button;
        break;
      }
      case ControlKind::kListBox: {
        auto* view = new QListView(widget_);
        // Only this kind of control gets a listBox; elsewhere the pointer stays null, and
        // SetControlText and ListBox use that to tell the kinds apart.
        control.listBox = std::make_unique<QtListBox>(*view);
        view->setFrameShape(HasStyle(source, style::kBorder) ? QFrame::StyledPanel
                                                             : QFrame::NoFrame);
        view->setVerticalScrollBarPolicy(
            HasStyle(source, style::kVScroll) ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
        if (HasStyle(source, style::kListNotify)) {
          const int id = source.id;
          QObject::connect(view, &QAbstractItemView::doubleClicked, widget_,
                           [this, id] { dialog_.HandleListDoubleClick(id); });
        }
        control.widget = view;
        break;
      }
      case ControlKind::kStaticText: {
        auto* label = new QLabel(widget_);
        // Without this, QLabel would guess the format and could read a text with angle brackets as
        // markup.
        label->setTextFormat(Qt::PlainText);
        label->setText(control.textShown);
        // The right-alignment extended style takes effect only in right-to-left
        // shells; elsewhere a label's text stands at its left edge.
        label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        label->setWordWrap(!HasStyle(source, style::kStaticLeftNoWordWrap));
        control.widget = label;
        break;
      }
      case ControlKind::kIcon: {
        // An icon control takes the size of the large icon, whatever its
        // template says, as native icon controls do.
        auto* label = new QLabel(widget_);
        label->setPixmap(ResourceIcon(source.iconId).pixmap(largeIconSize, largeIconSize));
        label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        control.widget = label;
        break;
      }
    }

    QWidget& widget = *control.widget;
    widget.setObjectName(ControlName(source, place));
    widget.setGeometry(rect.x, rect.y, rect.width, rect.height);
    if (source.kind == ControlKind::kIcon)
      widget.resize(largeIconSize, largeIconSize);
    if (source.kind == ControlKind::kStaticText || source.kind == ControlKind::kIcon) {
      widget.setFocusPolicy(Qt::NoFocus);
    } else {
      // A tab stop takes the focus by Tab and by click. Without the style the control stays
      // reachable by click only.
      widget.setFocusPolicy(tabStop ? Qt::StrongFocus : Qt::ClickFocus);
    }
    // A child hidden explicitly stays hidden when the window is shown; one left alone would appear
    // with it.
    if (!HasStyle(source, style::kVisible))
      widget.hide();
    // The entry is moved because it may own a list box object, so it must not be used after this
    // line.
    controls_.push_back(std::move(control));
  }
}

// Tab visits the tab stops in template order. A label's mnemonic, where '&'
// marks one, moves the focus to the first tab stop after the label.
void QtDialogWindow::ChainTabStops(const DialogTemplate& dialogTemplate) {
  QWidget* previous = nullptr;
  for (std::size_t place = 0; place < controls_.size(); ++place) {
    if (!HasStyle(dialogTemplate.controls[place], style::kTabStop))
      continue;
    QWidget* current = controls_[place].widget;
    if (previous != nullptr)
      QWidget::setTabOrder(previous, current);
    previous = current;
  }
  for (std::size_t place = 0; place < controls_.size(); ++place) {
    const ControlTemplate& source = dialogTemplate.controls[place];
    if (source.kind != ControlKind::kStaticText || HasStyle(source, style::kStaticNoPrefix)) {
      continue;
    }
    // The search wraps past the end: with five controls and a label at place 3, places 4, 0, 1 and
    // 2 are tried in turn. If none is a tab stop the label gets no buddy.
    for (std::size_t step = 1; step < controls_.size(); ++step) {
      const std::size_t next = (place + step) % controls_.size();
      if (!HasStyle(dialogTemplate.controls[next], style::kTabStop))
        continue;
      // The cast holds because CreateControls makes a QLabel for each static text.
      static_cast<QLabel*>(controls_[place].widget)->setBuddy(controls_[next].widget);
      break;
    }
  }
}

// Returns the result stored by EndModal, after blocking the caller in a nested event loop while
// other events go on being handled.
int QtDialogWindow::RunModal() {
  // The dialog sets itself up before anything is visible. If it calls EndModal during this, the
  // window is never shown and the result is returned at once.
  dialog_.HandleInitDialog();
  if (ended_)
    return result_;
  widget_->show();
  widget_->activateWindow();
  QEventLoop loop;
  // EndModal reaches the running loop through this pointer. It is cleared after exec returns,
  // because the loop is a local object.
  loop_ = &loop;
  loop.exec(QEventLoop::DialogExec);
  loop_ = nullptr;
  // Without EndModal the loop ends only when the application quits.
  if (!ended_ && widget_ != nullptr)
    widget_->hide();
  return result_;
}

// Can be called from any handler, also before the window is shown. The caller's code after this
// call still runs, since the loop returns to RunModal only once the current handler has finished.
void QtDialogWindow::EndModal(int result) {
  // Result and flag are set first because RunModal reads them both when the loop ends and when
  // there was no loop yet.
  result_ = result;
  ended_ = true;
  if (widget_ != nullptr && widget_->isVisible()) {
    widget_->hide();
    // The window is hidden before its owner is activated, so the focus goes back to the window the
    // dialog came from.
    ActivateOwner(widget_->parentWidget());
  }
  if (loop_ != nullptr)
    loop_->exit();
}

// Reads a control's text as the program's bytes; an unknown id gives an empty string.
std::string QtDialogWindow::ControlText(int controlId) const {
  const Control* control = Find(controlId);
  if (control == nullptr)
    return {};
  const QString text = TextBeforeFirstZero(WidgetText(*control->widget));
  // Text that still equals what was shown returns the exact bytes it was set from, so bytes that
  // would not survive the conversion to QString and back are kept. Only changed text is converted
  // anew.
  if (text == control->textShown)
    return control->bytesGiven;
  return ProgramBytes(text);
}

void QtDialogWindow::SetControlText(int controlId, std::string_view text) {
  Control* control = Find(controlId);
  // List boxes and icons have no text to set, so the call leaves them as they are.
  if (control == nullptr || control->listBox != nullptr || control->kind == ControlKind::kIcon) {
    return;
  }
  // Both fields are updated before the widget, because setting an edit box emits textChanged at
  // once. The dialog's HandleEditChange may then call ControlText and must find the new pair.
  control->bytesGiven = std::string(text);
  control->textShown = ShownText(text);
  SetWidgetText(*control->widget, control->textShown);
}

std::string QtDialogWindow::ControlUnicodeText(int controlId) const {
  const Control* control = Find(controlId);
  if (control == nullptr)
    return {};
  return TextBeforeFirstZero(WidgetText(*control->widget)).toUtf8().toStdString();
}

// Edit boxes and static texts take the text; for other kinds of control the call does nothing.
void QtDialogWindow::SetControlUnicodeText(int controlId, std::string_view utf8) {
  Control* control = Find(controlId);
  if (control == nullptr)
    return;
  if (auto* edit = qobject_cast<QLineEdit*>(control->widget)) {
    // With the pair emptied, ControlText converts whatever non-empty text the box now holds
    // instead of returning earlier bytes. This too has to precede setText, which notifies the
    // dialog.
    control->bytesGiven.clear();
    control->textShown.clear();
    edit->setText(QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size())));
    return;
  }
  if (control->kind != ControlKind::kStaticText)
    return;
  auto* label = static_cast<QLabel*>(control->widget);
  QString text = QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
  // A text too long for its line ends in an ellipsis.
  if ((control->style & style::kStaticEndEllipsis) == style::kStaticEndEllipsis)
    text = label->fontMetrics().elidedText(text, Qt::ElideRight, label->contentsRect().width());
  label->setText(text);
}

void QtDialogWindow::SetControlToolTip(int controlId, std::string_view utf8) {
  const Control* control = Find(controlId);
  if (control == nullptr)
    return;
  const QString text = QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
  // Qt shows a tool tip as rich text when it looks like markup. Such a text is escaped first, so
  // that a name containing "<b>" appears letter for letter, and its lines are not wrapped.
  control->widget->setToolTip(
      Qt::mightBeRichText(text) ? Qt::convertFromPlainText(text, Qt::WhiteSpaceNoWrap) : text);
}

void QtDialogWindow::SetCaption(std::string_view text) {
  widget_->setWindowTitle(LiteralTitle(ShownText(text)));
}

void QtDialogWindow::FocusControl(int controlId) {
  const Control* control = Find(controlId);
  if (control == nullptr)
    return;
  control->widget->setFocus(Qt::OtherFocusReason);
  // Selecting the whole text lets the next typed character replace it.
  if (auto* edit = qobject_cast<QLineEdit*>(control->widget))
    edit->selectAll();
}

ListBoxView* QtDialogWindow::ListBox(int controlId) {
  const Control* control = Find(controlId);
  // An id that is unknown or belongs to another kind of control gives null. The list box stays
  // owned by its control's entry.
  return control == nullptr ? nullptr : control->listBox.get();
}

void QtDialogWindow::AppendSystemMenuItem(int command, std::string_view text, MenuGroup group) {
  // A new group in an empty menu gets no separator, so the menu does not start with a line.
  if (group == MenuGroup::kNewGroup && !contextMenu_->isEmpty())
    contextMenu_->addSeparator();
  QAction* action = contextMenu_->addAction(ShownText(text));
  // MenuAction finds the item again by this name, so both places must build it in the same way.
  action->setObjectName(QStringLiteral("command-%1").arg(command));
  QObject::connect(action, &QAction::triggered, widget_,
                   [this, command] { dialog_.HandleSystemCommand(command); });
}

void QtDialogWindow::SetSystemMenuItemState(int command, MenuItemState state) {
  QAction* action = MenuAction(command);
  // A command that was never appended is ignored.
  if (action == nullptr)
    return;
  switch (state) {
    case MenuItemState::kEnabled:
      action->setEnabled(true);
      return;
    case MenuItemState::kDisabled:
      action->setEnabled(false);
      return;
  }
}

QAction* QtDialogWindow::MenuAction(int command) const {
  // The menu is the parent of the actions that addAction makes from a text, so looking among
  // direct children is enough.
  return contextMenu_->findChild<QAction*>(QStringLiteral("command-%1").arg(command),
                                           Qt::FindDirectChildrenOnly);
}

int QtDialogWindow::FocusedControlId() const {
  const QWidget* focused = widget_->focusWidget();
  for (const Control& control : controls_) {
    if (control.widget == focused)
      return control.id;
  }
  // Reached when the focus is on the window itself or nowhere. A focused control without an id
  // gives the same value.
  return kNoControlId;
}

void QtDialogWindow::SetIcon(int iconId) {
  const QIcon icon = ResourceIcon(iconId);
  // A resource without an image leaves the window's present icon in place.
  if (!icon.isNull())
    widget_->setWindowIcon(icon);
}

QDialog& QtDialogWindow::Widget() const {
  return *widget_;
}

const QtDialogWindow::Control* QtDialogWindow::Find(int controlId) const {
  return FindControl(controls_, controlId);
}

QtDialogWindow::Control* QtDialogWindow::Find(int controlId) {
  return FindControl(controls_, controlId);
}

void ActivateOwner(QWidget* ownerWidget) {
  // A hidden owner is left alone.
  if (ownerWidget != nullptr && ownerWidget->isVisible())
    ownerWidget->activateWindow();
}

// Chooses the command for Enter in three steps: the focused push button, then the first default
// button in template order, then IDOK. With the focus on a plain Cancel button Enter therefore
// cancels, although another button is the default.
int QtDialogWindow::EnterCommand() const {
  const QWidget* focused = widget_->focusWidget();
  for (const Control& control : controls_) {
    if (control.widget == focused && IsPushButton(control.kind))
      return control.id;
  }
  for (const Control& control : controls_) {
    if (control.kind == ControlKind::kDefaultPushButton)
      return control.id;
  }
  return IDOK;
}

}  // namespace devicesieve
