#pragma once
// What a download shows while it runs: a progress bar (range 0..max, a position) and a status
// label (a text that can be shown or hidden). The download dialog fills it from its controls;
// tests and tools record or ignore it. A download handed no display shows nothing.

#include <cstdint>
#include <string>

class TDownloadDisplay {
 public:
  virtual ~TDownloadDisplay() = default;
  virtual void setProgressMax(int32_t max) = 0;  // the minimum is always 0
  virtual int32_t progressMax() const = 0;
  virtual void setProgressPosition(int32_t position) = 0;
  virtual int32_t progressPosition() const = 0;
  virtual void setLabelText(const std::string& text) = 0;
  virtual void setLabelVisible(bool visible) = 0;
};

// Keeps the values and shows nothing: what tools and tests use.
class TDownloadDisplayRecord : public TDownloadDisplay {
 public:
  void setProgressMax(int32_t max) override { m_max = max; }
  int32_t progressMax() const override { return m_max; }
  void setProgressPosition(int32_t position) override { m_position = position; }
  int32_t progressPosition() const override { return m_position; }
  void setLabelText(const std::string& text) override { m_text = text; }
  void setLabelVisible(bool visible) override {
    m_visible = visible;
    if (visible) ++m_shownCount;
  }

  int32_t m_max = 100, m_position = 0;
  std::string m_text;
  bool m_visible = true;
  int m_shownCount = 0;  // times the label was made visible
};
