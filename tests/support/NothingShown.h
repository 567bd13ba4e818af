#pragma once
// Checks, for the main window's tests, that the window shows nothing of a record: the four
// charts hold no point and every result, input and electrode edit is empty (the Time edit too,
// unless the manual time search keeps the period typed in it).

#include <QAction>
#include <gtest/gtest.h>

#include "Chart.h"
#include "LabeledEdit.h"
#include "Main.h"

inline void ExpectNothingShown(const TMainFrm& form) {
  for (const platform::Chart* chart : {form.RawGraph, form.DataGraph, form.IpGraph, form.FFTGraph})
    EXPECT_EQ(chart->Points(), 0) << chart->objectName().toStdString();
  std::vector<const TLabeledEdit*> edits = {form.VpTxt,   form.RhoTxt, form.MTxt,   form.SpTxt,  form.StackTxt,
                                            form.QTxt,    form.InTxt,  form.TMinTxt, form.TMaxTxt, form.XCaTxt,
                                            form.YCaTxt,  form.XCbTxt, form.YCbTxt};
  if (!form.SearchTimeManual->isChecked()) edits.push_back(form.TimeTxt);
  edits.insert(edits.end(), form.MiTxt.begin(), form.MiTxt.end());
  for (const TLabeledEdit* edit : form.PositionEdits)
    if (edit) edits.push_back(edit);
  for (const TLabeledEdit* edit : edits)
    EXPECT_TRUE(edit->text().isEmpty()) << edit->objectName().toStdString() << " shows " << edit->text().toStdString();
}
