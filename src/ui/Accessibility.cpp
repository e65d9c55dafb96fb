#include "ui/Accessibility.h"

#include "ui/LevelMeterView.h"

#include <QAccessibleObject>
#include <QAccessibleWidget>
#include <QApplication>
#include <QWindow>

#include <cmath>

using namespace Qt::StringLiterals;

namespace velto::ui {

namespace {

// A level meter: its name from the widget, its value the bar's fill in per cent.
class AccessibleMeter final : public QAccessibleWidget, public QAccessibleValueInterface {
 public:
  explicit AccessibleMeter(LevelMeterView* meter) : QAccessibleWidget(meter, QAccessible::ProgressBar) {}

  void* interface_cast(QAccessible::InterfaceType type) override {
    if (type == QAccessible::ValueInterface) return static_cast<QAccessibleValueInterface*>(this);
    return QAccessibleWidget::interface_cast(type);
  }
  QString text(QAccessible::Text kind) const override {
    if (kind == QAccessible::Value) return QString::number(percent()) + u" %"_s;
    return QAccessibleWidget::text(kind);
  }
  QVariant currentValue() const override { return percent(); }
  void setCurrentValue(const QVariant&) override {}  // it shows a level, nobody sets one
  QVariant maximumValue() const override { return 100; }
  QVariant minimumValue() const override { return 0; }
  QVariant minimumStepSize() const override { return 1; }

 private:
  int percent() const { return int(std::lround(static_cast<LevelMeterView*>(widget())->level() * 100.0f)); }
};

// The root of the tree a screen reader walks. Qt's own leaves popup windows
// out of it (menus announce themselves), which would hide the panel while it
// is open as a popup at a tray icon: the panel is listed however it is shown.
class AccessibleApplication final : public QAccessibleApplication {
 public:
  int childCount() const override { return int(windows().size()); }
  QAccessibleInterface* child(int index) const override {
    const QObjectList list = windows();
    return index >= 0 && index < list.size() ? QAccessible::queryAccessibleInterface(list[index]) : nullptr;
  }
  int indexOfChild(const QAccessibleInterface* child) const override {
    return child ? int(windows().indexOf(child->object())) : -1;
  }

 private:
  static QObjectList windows() {
    QObjectList list;
    for (QWindow* window : QGuiApplication::topLevelWindows()) {
      if (window->type() == Qt::Desktop) continue;
      QAccessibleInterface* root = window->accessibleRoot();
      if (!root || !root->object()) continue;
      if (window->type() == Qt::Popup && !(window->isVisible() && root->object()->inherits("velto::StatusPanel")))
        continue;
      list.append(root->object());
    }
    return list;
  }
};

QAccessibleInterface* velto(const QString& className, QObject* object) {
  if (object && object == qApp) return new AccessibleApplication;
  if (!object || !object->isWidgetType()) return nullptr;
  auto* widget = static_cast<QWidget*>(object);
  if (className == u"velto::LevelMeterView"_s) return new AccessibleMeter(static_cast<LevelMeterView*>(widget));
  if (className == u"velto::StatusPanel"_s || className == u"velto::SettingsWindow"_s)
    return new QAccessibleWidget(widget, QAccessible::Window);
  return nullptr;
}

}  // namespace

void installAccessibleInterfaces() {
  static const bool installed = [] {
    QAccessible::installFactory(velto);
    return true;
  }();
  (void)installed;
}

}  // namespace velto::ui
