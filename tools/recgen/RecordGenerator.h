#pragma once
// Synthetic Iab/Vmn record pairs for tests, benchmarks and the example files.
//
// The injection is the time-domain IP cycle of period 4T, T being the time base (the duration of
// one on-time): a positive on-time of T, an off-time of T, a negative on-time of T, an off-time
// of T. With phaseMs 0, sample 0 of every start is the first sample of a positive on-time, so for
// T = 2000 ms samples 0..199 carry +I, 200..399 nothing, 400..599 -I and 600..799 nothing.
// Samples are 10 ms apart (100 frames a second); times and durations are whole samples.
//
// Per sample j of a start (t = j x 10 ms), channel c of the Vmn side holds, in mV:
//   ideal(c, j) + spMv + driftMvPerS x t / 1000 + noise (Gaussian, noiseMv standard deviation)
// where ideal is sign x vpMv during on-times (sign +1 or -1 as the current), and during the
// off-time that follows an on-time of sign s:
//   s x vpMv x chargeabilityMvV / 1000 x exp(-u / decayMs), u = ms since the first off-time
//   sample (u = 0 on that sample); 0 when decayMs is 0.
// So a window that covers off-time samples u1..u2 has a chargeability (1000 x V / Vp) of
// chargeabilityMvV x the mean of exp(-u / decayMs) over it.
// The Iab side holds sign x currentMa during on-times and 0 during off-times, plus Gaussian
// noise of currentNoiseMa.
//
// Noise comes from a Mersenne twister seeded with `seed` and a Box-Muller transform of our own
// (not the standard library's distributions, whose output differs between implementations), so
// the same parameters give the same samples from one build to the next.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "Ondavoheader.h"

namespace recgen {

// The signal of one receiver channel.
struct ChannelSignal {
  float vpMv = 100;             // primary voltage during on-times, mV (its sign follows the current)
  float chargeabilityMvV = 0;   // decay amplitude at the first off-time sample, mV per V of vpMv
  float decayMs = 0;            // time constant of the decay, ms; 0: no decay
  float spMv = 0;               // self-potential offset, mV
  float driftMvPerS = 0;        // linear drift from the start's first frame, mV/s
  float noiseMv = 0;            // standard deviation of the Gaussian noise, mV; 0: none
};

struct RecordParams {
  // Injection.
  int32_t timeBaseMs = 2000;    // T: one on-time, ms, a positive multiple of 10; the cycle lasts 4T
  int32_t phaseMs = 0;          // position in the cycle of sample 0 of each start, ms, multiple of 10, 0 .. 4T - 10;
                                // 2 x timeBaseMs starts with a negative on-time
  float currentMa = 100;        // current during on-times, mA
  float currentNoiseMa = 0;     // standard deviation of the Gaussian noise on the current, mA

  // Starts. Start i has startFrames[i] frames (100 a second); start i + 1 begins startGapS
  // seconds after the end of start i, the end rounded up to a whole second. Every start's first
  // frame carries counter 0 and falls on a whole second.
  std::vector<int32_t> startFrames = {6000};
  int32_t startGapS = 10;
  TDateTime startTime = 0;      // first frame of start 0; 0 means 2024-05-14 09:30:00; fractions of a second are dropped
  // The Iab record of each start begins this many whole seconds after the Vmn record (and is as
  // much shorter); its samples follow the same cycle, so they stay time-aligned with the Vmn ones.
  int32_t iabDelayS = 0;

  // Receiver channels: one entry each, 1 to 15 (a frame carries at most 15 values).
  std::vector<ChannelSignal> channels = std::vector<ChannelSignal>(4);

  // PPS mark (flag bit 0) on every frame that falls on a whole second.
  bool vmnPps = true;
  bool iabPps = true;

  // Start records (every start of both sides).
  float latitudeNmea = 4530.1234f;   // ddmm.mmmm
  float longitudeNmea = 123.4567f;   // dddmm.mmmm (negative: west)
  float altitudeM = 250;
  int32_t inputRange = 1;            // receiver input range code
  // Electrodes Ca, Cb, P1, P2, ... in metres (at most 23). Empty: a dipole-dipole line along
  // x, Cb at 0, Ca at electrodeSpacingM, P1 at 2 x electrodeSpacingM and each next P one
  // spacing further, one P more than there are channels.
  std::vector<TElectrodeXY> electrodes;
  float electrodeSpacingM = 10;
  int16_t rxBattery = 125;           // raw receiver battery value
  int16_t rxTemperature = 25;        // receiver temperature

  uint32_t seed = 1;                 // noise seed
};

// Frames per start on the Iab side: startFrames[i] - 100 x iabDelayS.
int32_t IabStartFrames(const RecordParams& params, size_t start);
// The whole second of start i's first Vmn frame.
TDateTime StartTimeOf(const RecordParams& params, size_t start);

// The noise-free, offset-free signal at sample j of a start (see the top of this file).
float IdealVoltageMv(const RecordParams& params, size_t channel, int32_t sample);
float IdealCurrentMa(const RecordParams& params, int32_t sample);

// Empty when the parameters describe a record that fits the record data and the block format;
// otherwise what is wrong.
std::string ParamsProblem(const RecordParams& params);

// Fills both sides of `records` (start tables, start records and frames from index 0) and sets
// records.ChannelCount to the channel count. Throws std::invalid_argument with ParamsProblem's
// text for parameters that do not fit.
void FillRecordData(const RecordParams& params, TRecordData& records);

// Faults of a field record, made on a filled record data (the tests' cases of a wrong clock and
// of a recorder that stopped): Iab start `start`'s frames moved by `seconds`; Iab frames
// first .. first + count - 1 taken out, the frames after them moved up and the start table with
// them.
void MoveIabStart(TRecordData& records, int32_t start, double seconds);
void RemoveIabFrames(TRecordData& records, int32_t first, int32_t count);

// Fills `records` as FillRecordData does, then writes base + ".iab" and base + ".vmn" with the
// block writer. Throws std::invalid_argument for bad parameters and std::runtime_error with the
// writer's text when a file cannot be written.
void WriteRecordPair(const RecordParams& params, const std::filesystem::path& base, TRecordData& records);
// The same with a record data of its own.
void WriteRecordPair(const RecordParams& params, const std::filesystem::path& base);

}  // namespace recgen
