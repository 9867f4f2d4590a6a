/*
 * Registers figures and writes them out as Prometheus text. Registration checks the name, renders
 * the labels to a string and looks that pair up in the map of families; only a new series gets a
 * figure, built in a deque so that later growth does not move it. The series keeps a pointer and
 * the caller a reference to the same atomic object, which is how updates bypass the mutex that
 * registration and Render share. Render walks the families in name order and reads the figures
 * through those pointers.
 */
#include "servers/common/MetricsRegistry.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <stdexcept>

namespace {

// A digit passes from the second character on: "p99" is valid, "9p" and the empty name are not.
// Label names may not hold a colon, so their caller passes false.
bool ValidName(const std::string& name, bool allowColon) {
  if (name.empty()) return false;
  for (std::size_t i = 0; i < name.size(); ++i) {
    char c = name[i];
    bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || (allowColon && c == ':');
    bool digit = c >= '0' && c <= '9';
    if (!letter && !(digit && i > 0)) return false;
  }
  return true;
}

// The value stands between double quotes on a single line, so a quote, a backslash or a newline
// left as it is would end the value or the line early.
std::string EscapedLabelValue(const std::string& value) {
  std::string out;
  for (char c : value) {
    if (c == '\\') out += "\\\\";
    else if (c == '"') out += "\\\"";
    else if (c == '\n') out += "\\n";
    else out.push_back(c);
  }
  return out;
}

// Help text runs unquoted to the end of its line, so quotes stay as they are here.
std::string EscapedHelp(const std::string& help) {
  std::string out;
  for (char c : help) {
    if (c == '\\') out += "\\\\";
    else if (c == '\n') out += "\\n";
    else out.push_back(c);
  }
  return out;
}

// The result is also the identity of a series within its family, so order counts: the same labels
// given in another order make another series.
std::string RenderedLabels(const MetricLabels& labels) {
  if (labels.empty()) return "";
  std::string out = "{";
  for (std::size_t i = 0; i < labels.size(); ++i) {
    // Prometheus reserves label names that begin with two underscores for its own use.
    if (!ValidName(labels[i].first, false) || labels[i].first.starts_with("__")) {
      throw std::invalid_argument("bad metric label name: " + labels[i].first);
    }
    if (i > 0) out += ",";
    out += labels[i].first + "=\"" + EscapedLabelValue(labels[i].second) + "\"";
  }
  return out + "}";
}

// The series' labels with one more appended, for a histogram's "le".
std::string WithLabel(const std::string& labels, const std::string& extra) {
  if (labels.empty()) return "{" + extra + "}";
  // Drops the closing brace before appending: {a="b"} with le="5" becomes {a="b",le="5"}.
  return labels.substr(0, labels.size() - 1) + "," + extra + "}";
}

}  // namespace

std::string PrometheusNumber(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value > 0 ? "+Inf" : "-Inf";
  char text[32];
  // The shortest form of a double fits easily in 32 characters, and to_chars ignores the locale,
  // which could otherwise change the decimal point.
  auto [end, status] = std::to_chars(text, text + sizeof text, value);
  return status == std::errc{} ? std::string(text, end) : "NaN";
}

// Observe searches by bisection, so the bounds must be sorted; duplicates would give two buckets
// the same "le". Bounds 5, 1, 5 become 1, 5 with three buckets, the last for larger values.
MetricHistogram::MetricHistogram(std::vector<double> upperBounds) : upperBounds_(std::move(upperBounds)) {
  std::sort(upperBounds_.begin(), upperBounds_.end());
  upperBounds_.erase(std::unique(upperBounds_.begin(), upperBounds_.end()), upperBounds_.end());
  buckets_.resize(upperBounds_.size() + 1);
}

void MetricHistogram::Observe(double value) {
  // Finds the first bound not below the value, so a value equal to a bound counts under it: with
  // bounds 1 and 5, 1 goes to bucket 0, 3 to bucket 1 and 7 to bucket 2.
  std::size_t index = std::lower_bound(upperBounds_.begin(), upperBounds_.end(), value) - upperBounds_.begin();
  buckets_[index].fetch_add(1, std::memory_order_relaxed);
  sum_.fetch_add(value, std::memory_order_relaxed);
  count_.fetch_add(1, std::memory_order_relaxed);
}

std::uint64_t MetricHistogram::BucketCount(std::size_t index) const {
  return index < buckets_.size() ? buckets_[index].load(std::memory_order_relaxed) : 0;
}

// The caller must hold mutex_. The returned reference points into a vector that a later
// registration may reallocate, so it must not be kept past the lock.
MetricsRegistry::Series& MetricsRegistry::Find(const std::string& name, const std::string& help, Kind kind,
                                               const MetricLabels& labels, bool& created) {
  if (!ValidName(name, true)) throw std::invalid_argument("bad metric name: " + name);
  // Rendered before the family is created, so that a bad label name throws without leaving an
  // empty family behind.
  std::string rendered = RenderedLabels(labels);
  // An existing family is left untouched: the help text of the first registration stands.
  auto [family, inserted] = families_.try_emplace(name, Family{kind, help, {}});
  if (!inserted && family->second.kind != kind) {
    throw std::invalid_argument("metric " + name + " registered with two types");
  }
  for (Series& series : family->second.series) {
    if (series.labels == rendered) {
      created = false;
      return series;
    }
  }
  created = true;
  Series series;
  series.labels = rendered;
  family->second.series.push_back(std::move(series));
  return family->second.series.back();
}

MetricCounter& MetricsRegistry::Counter(const std::string& name, const std::string& help,
                                        const MetricLabels& labels) {
  std::lock_guard<std::mutex> lock(mutex_);
  bool created = false;
  Series& series = Find(name, help, Kind::Counter, labels, created);
  if (created) series.counter = &counters_.emplace_back();
  if (series.counter == nullptr) throw std::invalid_argument("metric " + name + " is read by a function");
  return *series.counter;
}

MetricGauge& MetricsRegistry::Gauge(const std::string& name, const std::string& help,
                                    const MetricLabels& labels) {
  std::lock_guard<std::mutex> lock(mutex_);
  bool created = false;
  Series& series = Find(name, help, Kind::Gauge, labels, created);
  if (created) series.gauge = &gauges_.emplace_back();
  // A series taken over by GaugeFunction has no stored gauge to hand out.
  if (series.gauge == nullptr) throw std::invalid_argument("metric " + name + " is read by a function");
  return *series.gauge;
}

MetricHistogram& MetricsRegistry::Histogram(const std::string& name, const std::string& help,
                                            std::vector<double> upperBounds, const MetricLabels& labels) {
  std::lock_guard<std::mutex> lock(mutex_);
  bool created = false;
  Series& series = Find(name, help, Kind::Histogram, labels, created);
  // For a series that already exists the bounds passed in are ignored and the first ones stay.
  if (created) series.histogram = &histograms_.emplace_back(std::move(upperBounds));
  return *series.histogram;
}

void MetricsRegistry::GaugeFunction(const std::string& name, const std::string& help,
                                    std::function<double()> read, const MetricLabels& labels) {
  std::lock_guard<std::mutex> lock(mutex_);
  bool created = false;
  Series& series = Find(name, help, Kind::Gauge, labels, created);
  // Render prefers a stored gauge to a function, so the pointer must be cleared for the function
  // to be read.
  series.gauge = nullptr;
  series.read = std::move(read);
}

std::string MetricsRegistry::Render() const {
  std::lock_guard<std::mutex> lock(mutex_);
  std::string out;
  for (const auto& [name, family] : families_) {
    // Indexed by the value of Kind, so the order must match its enumerators.
    static const char* const kTypes[] = {"counter", "gauge", "histogram"};
    out += "# HELP " + name + " " + EscapedHelp(family.help) + "\n";
    out += "# TYPE " + name + " " + kTypes[static_cast<int>(family.kind)] + "\n";
    for (const Series& series : family.series) {
      if (series.counter != nullptr) {
        out += name + series.labels + " " + std::to_string(series.counter->Value()) + "\n";
      } else if (series.gauge != nullptr || series.read) {
        // The mutex is held and not recursive, so the function must not register figures or call
        // Render.
        double value = series.gauge != nullptr ? series.gauge->Value() : series.read();
        out += name + series.labels + " " + PrometheusNumber(value) + "\n";
      } else if (series.histogram != nullptr) {
        const MetricHistogram& histogram = *series.histogram;
        std::uint64_t cumulative = 0;
        const std::vector<double>& bounds = histogram.UpperBounds();
        for (std::size_t i = 0; i <= bounds.size(); ++i) {
          // Buckets hold separate counts while the format wants running totals: 2, 3, 1 are
          // written as 2, 5, 6.
          cumulative += histogram.BucketCount(i);
          std::string le = i < bounds.size() ? PrometheusNumber(bounds[i]) : "+Inf";
          out += name + "_bucket" + WithLabel(series.labels, "le=\"" + le + "\"") + " " +
                 std::to_string(cumulative) + "\n";
        }
        // The count follows the buckets read above, so that a scrape racing an
        // observation never shows a count below its +Inf bucket.
        out += name + "_sum" + series.labels + " " + PrometheusNumber(histogram.Sum()) + "\n";
        out += name + "_count" + series.labels + " " + std::to_string(cumulative) + "\n";
      }
    }
  }
  return out;
}
