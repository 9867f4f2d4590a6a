// Figures a server exposes to Prometheus: counters, gauges and histograms, registered
// once at start-up and updated from any thread, rendered in Prometheus' text format.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

// Label names and values of one series, in the order given; values are escaped when
// rendered, so they may come from anywhere.
using MetricLabels = std::vector<std::pair<std::string, std::string>>;

// Only ever goes up. Lock-free; safe from any thread.
class MetricCounter {
 public:
  void Add(std::uint64_t amount = 1) { value_.fetch_add(amount, std::memory_order_relaxed); }
  std::uint64_t Value() const { return value_.load(std::memory_order_relaxed); }

 private:
  std::atomic<std::uint64_t> value_{0};
};

// A value that goes up and down. Lock-free; safe from any thread.
class MetricGauge {
 public:
  void Set(double value) { value_.store(value, std::memory_order_relaxed); }
  void Add(double amount) { value_.fetch_add(amount, std::memory_order_relaxed); }
  double Value() const { return value_.load(std::memory_order_relaxed); }

 private:
  std::atomic<double> value_{0};
};

// Counts of observations at or below each upper bound, with their sum. Lock-free.
class MetricHistogram {
 public:
  explicit MetricHistogram(std::vector<double> upperBounds);
  void Observe(double value);

  const std::vector<double>& UpperBounds() const { return upperBounds_; }
  // The count of observations in bucket `index` alone (not cumulative); the last
  // bucket, one past the bounds, holds what is above every bound.
  std::uint64_t BucketCount(std::size_t index) const;
  std::uint64_t Count() const { return count_.load(std::memory_order_relaxed); }
  double Sum() const { return sum_.load(std::memory_order_relaxed); }

 private:
  std::vector<double> upperBounds_;
  std::deque<std::atomic<std::uint64_t>> buckets_;
  std::atomic<std::uint64_t> count_{0};
  std::atomic<double> sum_{0};
};

// The registry of one process. Registration (start-up) and Render (a scrape) take a
// lock; updating a registered figure never does. References stay valid for the
// registry's life. Names must follow Prometheus' rules ([a-zA-Z_:][a-zA-Z0-9_:]*);
// a second registration of the same name and labels returns the first figure.
class MetricsRegistry {
 public:
  MetricCounter& Counter(const std::string& name, const std::string& help,
                         const MetricLabels& labels = {});
  MetricGauge& Gauge(const std::string& name, const std::string& help,
                     const MetricLabels& labels = {});
  MetricHistogram& Histogram(const std::string& name, const std::string& help,
                             std::vector<double> upperBounds, const MetricLabels& labels = {});
  // A gauge read at each scrape: `read` runs on the scraping thread, under the
  // registry's lock, and must be safe to call from there.
  void GaugeFunction(const std::string& name, const std::string& help,
                     std::function<double()> read, const MetricLabels& labels = {});

  // Every figure in Prometheus' text exposition format 0.0.4.
  std::string Render() const;

 private:
  enum class Kind { Counter, Gauge, Histogram };
  struct Series {
    std::string labels;  // rendered, "{a=\"b\"}" or empty
    MetricCounter* counter = nullptr;
    MetricGauge* gauge = nullptr;
    MetricHistogram* histogram = nullptr;
    std::function<double()> read;
  };
  struct Family {
    Kind kind;
    std::string help;
    std::vector<Series> series;
  };

  Series& Find(const std::string& name, const std::string& help, Kind kind,
               const MetricLabels& labels, bool& created);

  mutable std::mutex mutex_;
  std::map<std::string, Family> families_;
  std::deque<MetricCounter> counters_;
  std::deque<MetricGauge> gauges_;
  std::deque<MetricHistogram> histograms_;
};

// A number as Prometheus reads it: shortest round-trip form, "+Inf", "-Inf", "NaN".
std::string PrometheusNumber(double value);
