/*
 * Implements the samples of TRawSamples, which take memory only when needed, and the TData window
 * accessors that check their index.
 */
#include "Data.h"

#include <cmath>
#include <cstring>

#include "LibraryError.h"

namespace {

[[noreturn]] void ThrowWindowIndex(unsigned i) {
  throw IndexError(std::to_string(i) + ">=20");
}

}  // namespace

// ---- raw samples ----

float TRawSamples::get(size_t i) const {
  if (i >= kCount) throw IndexError("invalid array<T, N> subscript");
  return m_values ? (*m_values)[i] : 0.0f;
}

void TRawSamples::set(size_t i, float value) {
  if (i >= kCount) throw IndexError("invalid array<T, N> subscript");
  if (!m_values) {
    // When nothing is stored yet, a +0.0 already reads back as 0, so no array is made. A -0.0 is
    // stored because its bits differ from zero.
    if (value == 0.0f && !std::signbit(value)) return;
    m_values = std::make_unique<std::array<float, kCount>>();
  }
  (*m_values)[i] = value;
}

void TRawSamples::copyTo(float* out) const {
  if (m_values)
    std::memcpy(out, m_values->data(), sizeof(float) * kCount);
  else
    std::memset(out, 0, sizeof(float) * kCount);
}

// Compared as bytes, so that a -0.0 or a NaN sample is kept as it was stored.
void TRawSamples::assign(const float* values) { assignStored(values); }

void TRawSamples::assignStored(const void* bytes) {
  static const std::array<float, kCount> kZeros{};
  // Only all-zero bits free the array. A -0.0 or NaN sample keeps it, so storedBytes() gives back
  // those exact bits.
  if (std::memcmp(bytes, kZeros.data(), sizeof(float) * kCount) == 0) {
    m_values.reset();
    return;
  }
  if (!m_values) m_values = std::make_unique<std::array<float, kCount>>();
  std::memcpy(m_values->data(), bytes, sizeof(float) * kCount);
}

bool TRawSamples::isZero() const {
  if (!m_values) return true;
  // This compares values, so -0.0 counts as zero: isZero() can be true while storedBytes() is not
  // null.
  for (const float v : *m_values)
    if (v != 0.0f) return false;
  return true;
}

bool TRawSamples::operator==(const TRawSamples& other) const {
  // Comparing with != makes a record holding a NaN sample unequal even to itself, while -0.0
  // equals 0.0.
  for (size_t i = 0; i < kCount; ++i)
    if (get(i) != other.get(i)) return false;
  return true;
}

// ---- accessors with rules ----

double TData::getEtMpp() const { return tolerantEqual(m_mpp, 0) ? 0.0 : m_et_mpp; }

double TData::getMppWindow(unsigned i) const {
  if (i > 19) throw IndexError("invalid array<T, N> subscript");
  return m_mppx[i];
}

int32_t TData::getTm(unsigned i) const {
  if (i > 19) throw IndexError("invalid array<T, N> subscript");
  return m_tm[i];
}

void TData::setMppWindow(unsigned i, double value) {
  if (i >= 20) ThrowWindowIndex(i);
  m_mppx[i] = value;
}

void TData::setTm(unsigned i, int32_t value) {
  if (i >= 20) ThrowWindowIndex(i);
  m_tm[i] = value;
}

void TData::setWindowValue(unsigned i, double value, double last) {
  auto it = m_windows.find(0);
  // Set 0 is made before the index check. For example, setWindowValue(20, v, 5) throws but leaves
  // set 0 with zeros and 5 at value 20.
  if (it == m_windows.end()) {
    WindowValues values{};
    values[20] = last;
    it = m_windows.emplace(0, values).first;
  }
  if (i >= 20) ThrowWindowIndex(i);
  it->second[i] = value;
  it->second[20] = last;
}

TData::WindowValues TData::getWindowValues(uint8_t key) const {
  const auto it = m_windows.find(key);
  return it == m_windows.end() ? WindowValues{} : it->second;
}
