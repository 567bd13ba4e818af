#pragma once
// What the position windows need of the main window: opening a record file into its side
// without showing it, the record data, clearing both sides, and the folder of the measurement
// files' dialog. TMainFrm implements it; window tests give a fake.

#include <string>

#include "BlockFile.h"

class TPositionHost {
 public:
  virtual ~TPositionHost() = default;
  // Opens `path` as the main window's Open does, checking the PPS marks only (reported in the
  // main window's own words on failure). True when the file was read into its side.
  virtual bool OpenRecordForPositions(const std::string& path) = 0;
  virtual TRecordData& PositionRecords() = 0;
  // Empties the Iab and the Vmn side and their display.
  virtual void ClearBothSides() = 0;
  // The default folder of the measurement files' dialog (OpenDialogBin), "" when none.
  virtual std::string MeasurementFolder() const = 0;
};
