#pragma once
// Cycle analysis: from the samples of one channel of one start, find the switching edges of
// the injection cycle (+, off, -, off, each T samples long, T = Timing.Time of the entry), cut
// the wave into half-periods, remove the self-potential and drift of each by a second
// difference across whole half-periods, stack the half-periods with alternating sign, and
// derive Sp, Vp, In, the chargeability windows Mi, M, Q and Rho into a result entry.
//
// Sample arrays are float, 100 samples a second, index 0 = the first frame of the start. Every
// function here reads only indexes 0 .. entry.SampleCount - 1 of them (SampleCount is taken as
// at most MaxComputedSamples); samples past the valid data are never looked at, so the results
// do not depend on what lies beyond. Time bases above 1000 samples are analysed with T = 1000.
//
// Terms: second difference d(a, j) = (a[j] - 2 a[j + 2T] + a[j + 4T]) / 4 (the wave without its
// constant and linear parts), sum term s(a, j) = (a[j] + 2 a[j + 2T] + a[j + 4T]) / 4 (the
// constant part). Sums and means are accumulated in float; a mean over no sample is 0.

#include <cstdint>

#include "Ondavoheader.h"
#include "Result.h"

constexpr int32_t MaxAnalysedTime = 1000;  // samples; the averaged cycle holds 4 x 1000 points

// The time base the analysis of `entry` works with: Timing.Time, at most MaxAnalysedTime samples.
int64_t AnalysedTime(const TResultEntry& entry);
// Samples that the analysis of `entry` needs at least: 8 analysed time bases and 16 samples; a
// shorter window fails before any edge is looked for.
int64_t MinimumSpan(const TResultEntry& entry);

// Edge detector: the end of an on-time, where the demodulated signal drops. Scans a[0 .. n - 1]
// in blocks of 2T positions starting every T samples; `pos` becomes the best position found
// (one off-time after the block that precedes the drop), or -1 without any candidate. Returns
// the edge strength as soon as it exceeds 1.92 x scale at the end of a block, else -1.
float FindEdge(const float* a, int32_t n, int32_t T, int32_t& pos, float scale);

// FindEdge confirming an edge within 5 samples of position 0 (or of 2T): returns its strength
// and sets `shift` to its offset in -5 .. 5, or returns -1.
float FindEdgeShift(const float* a, int32_t n, int32_t T, int32_t& shift, float scale);

// Edge detector on an averaged cycle c[0 .. 4T - 1] (c holds at least 2T + 15 values): returns
// the strength, or -1 (pos = 0) when no edge stronger than 0.24 is found.
float FindCurveEdge(const float* c, int32_t T, int32_t& pos);

// Geometric factor of channel `channel` (potential electrodes P(channel + 1), P(channel + 2))
// with the current electrodes Ca, Cb; `electrodes` holds the 23 positions of a start record.
// Remote electrodes (|X| strictly between 99999.89 and 100000.09) and zero distances add no term;
// 1 when the terms cancel or a channel outside 0..19 is given. Rho (ohm.m) = Vp (mV) / In (mA) x K.
float GeometricFactor(const TElectrodeXY* electrodes, int32_t channel);

// Entry point: extends LastIndex by two time bases (at most SampleCount), then analyses on the
// voltage (TypeOfProcess 0; returns 1 on success, 0 on failure) or on the current (returns 1).
// `current` may be null: no current record (as a buffer of zeros). With `currentRecorded` (the
// current buffer holds a recorded current), the analysis on the current that finds no lock on
// its edges stacks nothing and returns 0, as a failure on the voltage does: a stack at a guessed
// phase with the start record's current would be a wrong result that looks right.
int32_t AnalyseCycles(const float* voltage, const float* current, TResultEntry& entry, bool currentRecorded = false);

// Synchronisation on the voltage: looks for consistent voltage edges from FirstIndex on and
// stacks from the first position that yields more than 10T of stacked signal. Returns 1 on
// success; 0 with FirstIndex = LastIndex and the results cleared when the window is too short
// (fewer than 8T + 16 samples), T is 0, or no position succeeds.
int32_t AnalyseOnVoltage(const float* voltage, const float* current, TResultEntry& entry);

// One stacking pass from FirstIndex, following the voltage edges (and, when `current` is not
// null, the current edges from sample `currentStart`); writes LastIndex and the results.
void StackCycles(const float* voltage, const float* current, int32_t currentStart, TResultEntry& entry);

// Synchronisation on the current (TypeOfProcess 1, 2, 3): locks on three consistent current
// edges and stacks the voltage at the current's edges; without a lock it stacks in fixed steps
// of 2T from FirstIndex and turns the averaged cycle to start at its own edge. Vp and the
// chargeabilities are measured on the averaged cycle.
// Returns whether the lock was found.
bool AnalyseOnCurrent(const float* voltage, const float* current, TResultEntry& entry);
