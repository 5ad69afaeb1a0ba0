// The shared keyboard behaviour (Enter on buttons, default buttons, Escape and Alt+Left on
// full-screen pages, dialogs) and the focus ring, on real widgets.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include "support/await.h"
#include "ui/common/focus_ring.h"
#include "ui/common/keyboard.h"
#include "ui/common/product_form_dialog.h"
#include "ui/common/theme.h"

namespace qb {
namespace {

using namespace std::chrono_literals;

// A plain button that paints itself, like the side panel's entries.
class PaintedButton : public QAbstractButton {
 public:
  using QAbstractButton::QAbstractButton;

 protected:
  void paintEvent(QPaintEvent*) override {}
};

class KeyboardTest : public ::testing::Test {
 protected:
  // The shared keyboard handling and the focus ring are installed before the window and its
  // controls are built and shown.
  void SetUp() override {
    Keyboard::install();
    FocusRing::install();
    window.resize(600, 500);
    layout = new QVBoxLayout(&window);
    // The last ring test changes these margins to 40 so that every control moves and the ring has
    // to follow it.
    layout->setContentsMargins(24, 24, 24, 24);
  }

  // QTest key and mouse clicks need an active window. The ASSERT only returns from this helper, so
  // the calling test goes on after a failure.
  void showWindow() {
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
  }

  // The object name is what SCOPED_TRACE prints and what the focus checks compare. addWidget
  // reparents the widget to the window, which deletes it when the fixture ends.
  template <typename T>
  T* add(T* widget, const char* name) {
    widget->setObjectName(QLatin1String(name));
    layout->addWidget(widget);
    return widget;
  }

  QWidget window;
  QVBoxLayout* layout = nullptr;
};

// Each real button kind must take Return and keypad Enter itself, so the default button never
// fires. A check box instead passes Enter on to the default button.
TEST_F(KeyboardTest, EnterAndReturnPressTheFocusedButtonButNotACheckBox) {
  auto* push = add(new QPushButton(QStringLiteral("Export")), "push");
  auto* tool = add(new QToolButton, "tool");
  // A tool button takes focus only by Tab by default. StrongFocus makes it hold focus the way the
  // other buttons do.
  tool->setFocusPolicy(Qt::StrongFocus);
  auto* painted = add(new PaintedButton, "painted");
  auto* check = add(new QCheckBox(QStringLiteral("Credit")), "check");
  auto* fallback = add(new QPushButton(QStringLiteral("Save")), "fallback");
  // The fallback default button is the control that would wrongly receive Enter if a focused
  // button did not consume it.
  setDefaultButton(&window, fallback);
  showWindow();

  int fallbackClicks = 0;
  QObject::connect(fallback, &QPushButton::clicked, [&] { ++fallbackClicks; });
  for (QAbstractButton* button : std::initializer_list<QAbstractButton*>{push, tool, painted}) {
    SCOPED_TRACE(button->objectName().toStdString());
    int clicks = 0;
    auto connection = QObject::connect(button, &QAbstractButton::clicked, [&] { ++clicks; });
    // TabFocusReason makes the focus change look like keyboard navigation rather than a mouse
    // click.
    button->setFocus(Qt::TabFocusReason);
    QTest::keyClick(button, Qt::Key_Return);
    // A keypad Enter press carries KeypadModifier, so it is sent as a separate key from Return.
    QTest::keyClick(button, Qt::Key_Enter, Qt::KeypadModifier);
    // Disconnecting drops the lambda before the loop-local `clicks` it captures by reference goes
    // out of scope.
    QObject::disconnect(connection);
  }
  EXPECT_EQ(fallbackClicks, 0);

  // A check box keeps its state; Enter goes on to the form's main action.
  check->setFocus(Qt::TabFocusReason);
  // Return on a check box must not toggle it. The fallback count becomes exactly 1, because every
  // earlier Return or Enter press was consumed by the focused button.
  QTest::keyClick(check, Qt::Key_Return);
  EXPECT_FALSE(check->isChecked());
  EXPECT_EQ(fallbackClicks, 1);
}

// The default button fires only when it is set, enabled and visible. The count stays at 1 through
// the disabled, hidden and cleared cases.
TEST_F(KeyboardTest, EnterInAFieldPressesTheDefaultButtonOnlyWhenItCanBePressed) {
  auto* field = add(new QLineEdit, "field");
  auto* submit = add(new QPushButton(QStringLiteral("Sign in")), "submit");
  setDefaultButton(&window, submit);
  EXPECT_EQ(defaultButton(&window), submit);
  showWindow();
  int submits = 0;
  QObject::connect(submit, &QPushButton::clicked, [&] { ++submits; });

  field->setFocus();
  // A line edit does not use Return itself, so the key reaches the window's default button.
  QTest::keyClick(field, Qt::Key_Return);
  EXPECT_EQ(submits, 1);
  submit->setEnabled(false);
  QTest::keyClick(field, Qt::Key_Return);
  submit->setEnabled(true);
  submit->hide();
  QTest::keyClick(field, Qt::Key_Return);
  EXPECT_EQ(submits, 1);
  submit->show();
  // Passing nullptr clears the default button, so Return in the field then does nothing.
  setDefaultButton(&window, nullptr);
  QTest::keyClick(field, Qt::Key_Return);
  EXPECT_EQ(submits, 1);
}

// Two nested full-screen pages, as the restore screen inside the backup screen.
TEST_F(KeyboardTest, EscapeAndAltLeftLeaveOnlyTheInnermostPageAndNotWhileItsBackIsDisabled) {
  // The inner page is a child of the outer page, so key events from the inner field would reach
  // the outer page's handler if the inner one let them go.
  auto* outer = add(new QWidget, "outer");
  auto* outerBack = new QToolButton(outer);
  auto* outerField = new QLineEdit(outer);
  auto* inner = new QWidget(outer);
  auto* innerBack = new QToolButton(inner);
  auto* innerField = new QLineEdit(inner);
  auto* column = new QVBoxLayout(outer);
  for (QWidget* w : std::initializer_list<QWidget*>{outerBack, outerField, inner}) {
    column->addWidget(w);
  }
  auto* innerColumn = new QVBoxLayout(inner);
  innerColumn->addWidget(innerBack);
  innerColumn->addWidget(innerField);
  // Each page is bound to its own back button. Escape or Alt+Left inside that page clicks the
  // button.
  BackKeys::install(outer, outerBack);
  BackKeys::install(inner, innerBack);
  showWindow();
  int outerBacks = 0, innerBacks = 0;
  QObject::connect(outerBack, &QToolButton::clicked, [&] { ++outerBacks; });
  QObject::connect(innerBack, &QToolButton::clicked, [&] { ++innerBacks; });

  struct Case {
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
  };
  for (const Case& c :
       {Case{Qt::Key_Escape, Qt::NoModifier}, Case{Qt::Key_Left, Qt::AltModifier}}) {
    SCOPED_TRACE(c.key);
    // The counters are reset on each pass, so each key is checked on its own.
    outerBacks = innerBacks = 0;
    innerField->setFocus();
    QTest::keyClick(innerField, c.key, c.modifiers);
    EXPECT_EQ(innerBacks, 1);
    EXPECT_EQ(outerBacks, 0);
    // A busy page keeps the key instead of letting the page behind it go.
    innerBack->setEnabled(false);
    // With its back button disabled, the inner page still swallows the key. The outer count stays
    // at 0, not 1.
    QTest::keyClick(innerField, c.key, c.modifiers);
    innerBack->setEnabled(true);
    EXPECT_EQ(innerBacks, 1);
    EXPECT_EQ(outerBacks, 0);
    outerField->setFocus();
    QTest::keyClick(outerField, c.key, c.modifiers);
    EXPECT_EQ(outerBacks, 1);
  }
  // Plain Left still moves the cursor in a field.
  outerField->setText(QStringLiteral("abc"));
  // setText leaves the cursor at the end, at position 3. Plain Left moves it to 2 and must not
  // count as a back press, so outerBacks stays at the 1 left by the final loop pass.
  QTest::keyClick(outerField, Qt::Key_Left);
  EXPECT_EQ(outerField->cursorPosition(), 2);
  EXPECT_EQ(outerBacks, 1);
}

// Opens a two-field dialog whose Cancel button finishes with -1 and whose Save button finishes
// with 42. The `cancels` counter records each Cancel click.
class DialogKeysTest : public KeyboardTest {
 protected:
  // A dialog with a field, "Cancel" and a filled "Save" over a full-screen page.
  QCoro::Task<std::optional<int>> open() {
    auto build = [this]() {
      auto* made = new ProductFormDialog(QStringLiteral("Rename product"));
      auto* body = new QWidget;
      auto* column = new QVBoxLayout(body);
      auto* name = new QLineEdit(QStringLiteral("Hinge"));
      name->setObjectName(QStringLiteral("name"));
      auto* note = new QLineEdit;
      note->setObjectName(QStringLiteral("note"));
      column->addWidget(name);
      column->addWidget(note);
      made->setBody(body);
      QPushButton* cancel = made->addButton(QStringLiteral("Cancel"), ButtonVariant::Outlined);
      cancel->setObjectName(QStringLiteral("cancel"));
      // Using `made` as the context object drops this connection when the dialog is destroyed.
      QObject::connect(cancel, &QPushButton::clicked, made, [this, made] {
        ++cancels;
        made->finishWith(-1);
      });
      QPushButton* save = made->addButton(QStringLiteral("Save"));
      save->setObjectName(QStringLiteral("save"));
      QObject::connect(save, &QPushButton::clicked, made, [made] { made->finishWith(42); });
      // The QPointer lets the test check that the dialog was built, and it turns null once the
      // dialog is deleted.
      dialog = made;
      return made;
    };
    // Returns the dialog's result as a task that the test resolves with test::await.
    return showAppFormDialog<int>(&window, std::move(build), false, 0ms);
  }

  QPointer<ProductFormDialog> dialog;
  int cancels = 0;
  int pageBacks = 0;
};

TEST_F(DialogKeysTest, TheDialogTakesTheFocusKeepsTabInsideAndAnswersEnterAndEscape) {
  auto* back = add(new QToolButton, "pageBack");
  auto* behind = add(new QLineEdit, "behind");
  BackKeys::install(&window, back);
  QObject::connect(back, &QToolButton::clicked, [&] { ++pageBacks; });
  showWindow();
  behind->setFocus();

  // The ASSERT below requires `build` to have run, and the dialog to exist, by the time open()
  // returns.
  auto first = open();
  ASSERT_TRUE(dialog);
  EXPECT_EQ(QApplication::focusWidget()->objectName(), "name");
  EXPECT_EQ(qobject_cast<QLineEdit*>(QApplication::focusWidget())->selectedText(), "Hinge");
  // Body, then the action row, then round again; never the field under the dim layer.
  QStringList visited;
  // Four Tabs from "name" visit "note", "cancel" and "save", then wrap back to "name" inside the
  // dialog.
  for (int i = 0; i < 4; ++i) {
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    visited << QApplication::focusWidget()->objectName();
  }
  EXPECT_EQ(visited, QStringList({"note", "cancel", "save", "name"}));
  // Shift+Tab from the first field wraps backwards to the last button, "save".
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab, Qt::ShiftModifier);
  EXPECT_EQ(QApplication::focusWidget()->objectName(), "save");

  // Enter in a field presses the filled button; the page behind ignores the keys meanwhile.
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
  // After Tab wraps from "save" to "name", Return in that field presses the filled Save button,
  // which gives 42.
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
  EXPECT_EQ(test::await(std::move(first)), 42);

  // Escape has the Cancel button's result, even in a dialog the outside click cannot close.
  auto second = open();
  // Alt+Left must reach neither the dialog nor the page's back button behind it, so pageBacks
  // stays at 0.
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Left, Qt::AltModifier);
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
  EXPECT_EQ(test::await(std::move(second)), -1);
  EXPECT_EQ(cancels, 1);
  EXPECT_EQ(pageBacks, 0);
  // The focus is back where it was before the dialog.
  EXPECT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == behind; }, 2000));
}

// One expected ring per control: `inside` means the ring is drawn within the control's bounds.
struct RingCase {
  const char* name;
  QWidget* (*make)();
  qreal radius;  // of the ring's outer edge
  bool inside;
  QColor color;
};

TEST_F(KeyboardTest, TheFocusRingFollowsEachControlsShapeAndSurface) {
  const ThemeColors& c = Theme::colors();
  // With each control held to 40 px high, a pill's corner radius is 20. The ring's outer radius is
  // 20 + kWidth, and a filled pill adds kGap on top. The text field's ring sits inside it with
  // radius 4.
  const RingCase cases[] = {
      {"outlined pill", []() -> QWidget* { return new QPushButton(QStringLiteral("Restore")); },
       20 + FocusRing::kWidth, false, c.primary},
      {"filled pill",
       []() -> QWidget* {
         auto* button = new QPushButton(QStringLiteral("Sign in"));
         Theme::setButtonVariant(button, ButtonVariant::Filled);
         return button;
       },
       20 + FocusRing::kWidth + FocusRing::kGap, false, Theme::tone(c.seed, 48, 25)},
      {"icon button",
       []() -> QWidget* {
         auto* button = new QToolButton;
         button->setFixedSize(40, 40);
         Theme::setIconButton(button);
         return button;
       },
       20 + FocusRing::kWidth, false, c.primary},
      {"text field", []() -> QWidget* { return new QLineEdit; }, 4, true, c.primary},
  };
  std::vector<QWidget*> controls;
  for (const RingCase& ringCase : cases) {
    QWidget* control = ringCase.make();
    // Fixing the height at 40 keeps the pill and icon-button corner radius at 20, which the
    // expected radii are built on.
    control->setMinimumHeight(40);
    control->setMaximumHeight(40);
    add(control, ringCase.name);
    controls.push_back(control);
  }
  // On a dark panel the ring is the brand green itself.
  auto* panel = add(new QWidget, "panel");
  panel->setAutoFillBackground(true);
  QPalette dark = panel->palette();
  // The dark window colour makes the panel count as a dark surface, where the ring switches to the
  // seed colour.
  dark.setColor(QPalette::Window, QColor(0x10, 0x24, 0x1C));
  panel->setPalette(dark);
  auto* onPanel = new QPushButton(QStringLiteral("Sales"), panel);
  onPanel->setGeometry(10, 10, 120, 40);
  panel->setMinimumHeight(60);
  showWindow();

  for (std::size_t i = 0; i < controls.size(); ++i) {
    const RingCase& ringCase = cases[i];
    SCOPED_TRACE(ringCase.name);
    controls[i]->setFocus(Qt::TabFocusReason);
    FocusRing* ring = FocusRing::current();
    ASSERT_NE(ring, nullptr);
    EXPECT_EQ(ring->target(), controls[i]);
    EXPECT_TRUE(ring->isVisible());
    EXPECT_EQ(ring->inside(), ringCase.inside);
    EXPECT_DOUBLE_EQ(ring->radius(), ringCase.radius);
    EXPECT_EQ(ring->color(), ringCase.color);
    // The outset is the ring radius minus the control's own corner radius. For the text field, 4 -
    // 4 = 0, so its ring matches its geometry. For the outlined pill, (20 + kWidth) - 20 = kWidth.
    const int outset = int(ringCase.radius - (ringCase.inside ? 4 : 20));
    EXPECT_EQ(ring->geometry(), controls[i]->geometry().adjusted(-outset, -outset, outset, outset));
    // The ring is drawn: its colour shows just inside its outer edge, at mid height.
    const QImage shot = window.grab().toImage();
    const QPoint edge(ring->geometry().left() + 1, ring->geometry().center().y());
    // The grab is in device pixels, so the logical point is scaled by the image's
    // devicePixelRatio.
    const QColor drawn = shot.pixelColor(edge * shot.devicePixelRatio());
    // A summed RGB difference under 48 allows for antialiasing at the ring's edge.
    EXPECT_LT(std::abs(drawn.red() - ringCase.color.red()) +
                  std::abs(drawn.green() - ringCase.color.green()) +
                  std::abs(drawn.blue() - ringCase.color.blue()),
              48)
        << drawn.name().toStdString();
  }
  onPanel->setFocus(Qt::TabFocusReason);
  EXPECT_EQ(FocusRing::current()->color(), c.seed);

  // A click gives a button the focus without a ring; a text field keeps it.
  QTest::mouseClick(controls[0], Qt::LeftButton);
  EXPECT_TRUE(controls[0]->hasFocus());
  EXPECT_FALSE(FocusRing::current()->isVisible());
  QTest::mouseClick(controls[3], Qt::LeftButton);
  EXPECT_TRUE(FocusRing::current()->isVisible());
  // It follows its control when the control moves.
  layout->setContentsMargins(40, 40, 40, 40);
  // activate() applies the new margins at once. Since the field's outset is 0, the ring geometry
  // must equal the field's new geometry.
  layout->activate();
  EXPECT_EQ(FocusRing::current()->geometry(), controls[3]->geometry());
}

}  // namespace
}  // namespace qb
