/*
 * A line edit paired with a sibling caption label: the constructor makes the text bold,
 * SetFontColor rebuilds a black-background palette around one text colour, and the hint and
 * visibility are applied to both widgets together.
 */
#include "LabeledEdit.h"

#include <QLabel>
#include <QPalette>

TLabeledEdit::TLabeledEdit(const QString& name, const QString& caption, QWidget* parent)
    : QLineEdit(parent), label_(new QLabel(caption, parent)) {
  setObjectName(name);
  label_->setObjectName(name + "Label");
  label_->setBuddy(this);
  label_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  QFont bold = font();
  bold.setBold(true);
  setFont(bold);
  setAutoFillBackground(true);
  SetFontColor(FieldColor::Lime);
}

void TLabeledEdit::SetFontColor(const QColor& color) {
  color_ = color;
  QPalette p = palette();
  p.setColor(QPalette::Base, Qt::black);
  p.setColor(QPalette::Window, Qt::black);
  p.setColor(QPalette::Text, color);
  // Disabled text is the same colour darkened: Lime (0,255,0) becomes (0,170,0), since 255 × 100 /
  // 150 = 170.
  p.setColor(QPalette::Disabled, QPalette::Text, color.darker(150));
  p.setColor(QPalette::Highlight, QColor(0, 96, 0));
  p.setColor(QPalette::HighlightedText, Qt::white);
  setPalette(p);
}

void TLabeledEdit::SetHint(const QString& hint) {
  label_->setToolTip(hint);
  setToolTip(hint);
}

QString TLabeledEdit::Hint() const { return label_->toolTip(); }

void TLabeledEdit::setVisible(bool visible) {
  QLineEdit::setVisible(visible);
  label_->setVisible(visible);
}
