#include "speech/linux/whisper/tensor_ops.h"

#include <cblas.h>
#include <omp.h>
#include <sched.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>

namespace speech::whisper {

void setComputeThreads(int threads) {
  threads = std::max(1, threads);
  // OpenBLAS's OpenMP build takes its team from the same runtime that the
  // attention heads use: one setting bounds both.
  omp_set_num_threads(threads);
  openblas_set_num_threads(threads);
}

int availableProcessors() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof(set), &set) != 0) {
    return 1;
  }
  return std::max(1, CPU_COUNT(&set));
}

void linear(std::span<const float> x, int rows, const Linear& layer, std::span<float> out) {
  cblas_sgemm(CblasRowMajor, CblasNoTrans, CblasTrans, rows, layer.outputs, layer.inputs, 1.0F,
              x.data(), layer.inputs, layer.weight.data(), layer.inputs, 0.0F, out.data(),
              layer.outputs);
  if (layer.bias.empty()) {
    return;
  }
  for (int row = 0; row < rows; ++row) {
    float* line = out.data() + static_cast<std::ptrdiff_t>(row) * layer.outputs;
    for (int column = 0; column < layer.outputs; ++column) {
      line[column] += layer.bias[column];
    }
  }
}

void layerNorm(std::span<const float> x, const Norm& norm, std::span<float> out) {
  const std::size_t width = norm.gamma.size();
  const std::size_t rows = x.size() / width;
  for (std::size_t row = 0; row < rows; ++row) {
    const float* in = x.data() + row * width;
    float* result = out.data() + row * width;
    double sum = 0.0;
    for (std::size_t i = 0; i < width; ++i) {
      sum += in[i];
    }
    const double mean = sum / static_cast<double>(width);
    double squares = 0.0;
    for (std::size_t i = 0; i < width; ++i) {
      squares += (in[i] - mean) * (in[i] - mean);
    }
    const double scale = 1.0 / std::sqrt(squares / static_cast<double>(width) + 1e-5);
    for (std::size_t i = 0; i < width; ++i) {
      result[i] = static_cast<float>((in[i] - mean) * scale) * norm.gamma[i] + norm.beta[i];
    }
  }
}

void gelu(std::span<float> x) {
  const auto count = static_cast<std::ptrdiff_t>(x.size());
  float* values = x.data();
#pragma omp parallel for schedule(static)
  for (std::ptrdiff_t i = 0; i < count; ++i) {
    values[i] = 0.5F * values[i] * (1.0F + std::erf(values[i] * 0.70710678118654752F));
  }
}

namespace {

void softmaxRow(float* row, int cols) {
  const float highest = *std::max_element(row, row + cols);
  float sum = 0.0F;
  for (int i = 0; i < cols; ++i) {
    row[i] = std::exp(row[i] - highest);
    sum += row[i];
  }
  const float scale = 1.0F / sum;
  for (int i = 0; i < cols; ++i) {
    row[i] *= scale;
  }
}

// One head: scores = q kᵀ / sqrt(d), masked, softmax, times v.
void attendHead(const float* query, int queries, const float* key, const float* value, int keys,
                int width, int headWidth, bool causal, float* scores, float* out) {
  const float scale = 1.0F / std::sqrt(static_cast<float>(headWidth));
  cblas_sgemm(CblasRowMajor, CblasNoTrans, CblasTrans, queries, keys, headWidth, scale, query,
              width, key, width, 0.0F, scores, keys);
  for (int q = 0; q < queries; ++q) {
    float* row = scores + static_cast<std::ptrdiff_t>(q) * keys;
    const int visible = causal ? keys - queries + q + 1 : keys;
    std::fill(row + visible, row + keys, -std::numeric_limits<float>::infinity());
    softmaxRow(row, keys);
  }
  cblas_sgemm(CblasRowMajor, CblasNoTrans, CblasNoTrans, queries, headWidth, keys, 1.0F, scores,
              keys, value, width, 0.0F, out, width);
}

}  // namespace

void softmaxRows(std::span<float> x, int cols) {
  const std::size_t rows = x.size() / static_cast<std::size_t>(cols);
  for (std::size_t row = 0; row < rows; ++row) {
    softmaxRow(x.data() + row * static_cast<std::size_t>(cols), cols);
  }
}

void addInPlace(std::span<float> x, std::span<const float> y) {
  for (std::size_t i = 0; i < x.size(); ++i) {
    x[i] += y[i];
  }
}

void attention(std::span<const float> query, int queries, std::span<const float> key,
               std::span<const float> value, int keys, int width, int heads, bool causal,
               std::span<float> out) {
  const int headWidth = width / heads;
  const auto scoresPerHead = static_cast<std::size_t>(queries) * static_cast<std::size_t>(keys);
  std::vector<float> scores(scoresPerHead * static_cast<std::size_t>(heads));
  // Heads run side by side; inside a parallel region OpenBLAS runs each
  // product on the calling thread, so the threads are not oversubscribed.
#pragma omp parallel for schedule(static) if (scoresPerHead > 4096)
  for (int head = 0; head < heads; ++head) {
    const std::ptrdiff_t column = static_cast<std::ptrdiff_t>(head) * headWidth;
    attendHead(query.data() + column, queries, key.data() + column, value.data() + column, keys,
               width, headWidth, causal, scores.data() + scoresPerHead * head, out.data() + column);
  }
}

}  // namespace speech::whisper
