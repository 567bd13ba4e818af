#pragma once
// An edit with its label on the left, as the main window's fields are drawn: black background,
// bold text in the field's colour (lime by default). The label goes with the edit when it is
// shown or hidden and carries the field's hint.

#include <QColor>
#include <QLineEdit>

class QLabel;

class TLabeledEdit : public QLineEdit {
  Q_OBJECT

 public:
  // The label is a sibling created beside the edit; the caller puts both into its layout.
  TLabeledEdit(const QString& name, const QString& caption, QWidget* parent);

  QLabel* EditLabel() const { return label_; }
  void SetFontColor(const QColor& color);
  QColor FontColor() const { return color_; }
  // The hint shown over the label (and the edit).
  void SetHint(const QString& hint);
  QString Hint() const;

  void setVisible(bool visible) override;

 private:
  QLabel* label_;
  QColor color_;
};

// Colours of the fields.
namespace FieldColor {
inline const QColor Lime{0, 255, 0};
inline const QColor Aqua{0, 255, 255};
inline const QColor MoneyGreen{192, 220, 192};
inline const QColor Red{255, 0, 0};
inline const QColor Yellow{255, 255, 0};
inline const QColor Orange{255, 120, 10};
}  // namespace FieldColor
