#pragma once
// How the library's long reads report their progress without knowing any window. A reader is
// handed an object of this interface by its caller, or uses TProgressBarFrmDummy (which does
// nothing) when it is handed none.
//
// The order in which the readers call it:
// - Kestrix file (TMerovan::readBinx): after the record count n is read, setMax(n),
//   setPosition(0), setStep(n / 50). After record i (from 0): when getStep() != 0 and
//   isActive() != 0 and i is a multiple of getStep(), stepIt() and let the application process
//   its pending window messages. A file of fewer than 50 records therefore never steps.
// - Old Kestrix file (TMerovanKestrixII::readOldBin): setActive(1) before the first record, then
//   stepIt() after every 50th record, without asking getStep or isActive.
//
// A progress object handed in by a caller stays the caller's: the readers never free it.

#include <cstdint>

class TProgressBarInterfaceFrm {
 public:
  virtual ~TProgressBarInterfaceFrm() = default;

  // Nothing in the library calls show, hide, getMax and getPosition; they are there for windows
  // that implement the interface.
  virtual void show() = 0;
  virtual void hide() = 0;
  virtual void setMax(int32_t count) = 0;
  virtual void setPosition(int32_t position) = 0;
  virtual void setStep(int32_t step) = 0;   // records per visible step
  virtual void setActive(int32_t active) = 0;  // 1 switches the display on
  virtual int32_t getMax() = 0;
  virtual int32_t getStep() = 0;  // 0: no stepping
  virtual int32_t getPosition() = 0;
  virtual int32_t isActive() = 0;  // non-zero when the display is on
  virtual void stepIt() = 0;
};

// Does nothing; every query returns 0.
class TProgressBarFrmDummy : public TProgressBarInterfaceFrm {
 public:
  TProgressBarFrmDummy() = default;
  void show() override {}
  void hide() override {}
  void setMax(int32_t) override {}
  void setPosition(int32_t) override {}
  void setStep(int32_t) override {}
  void setActive(int32_t) override {}
  int32_t getMax() override { return 0; }
  int32_t getStep() override { return 0; }
  int32_t getPosition() override { return 0; }
  int32_t isActive() override { return 0; }
  void stepIt() override {}
};
