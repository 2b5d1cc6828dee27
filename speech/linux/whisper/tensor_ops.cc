#include "speech/linux/whisper/tensor_ops.h"

#include <cblas.h>

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace speech::whisper {

namespace {

// out[rows][n] = alpha * a[rows][k] * b[n][k]ᵀ, with the row strides given.
// One row is a matrix-vector product, which BLAS runs several times faster
// than a product of one-row matrices: the decoder's every step is one row.
void productTransposed(int rows, int n, int k, float alpha, const float* a, int lda, const float* b,
                       int ldb, float* out, int ldc) {
  if (rows == 1) {
    cblas_sgemv(CblasRowMajor, CblasNoTrans, n, k, alpha, b, ldb, a, 1, 0.0F, out, 1);
    return;
  }
  cblas_sgemm(CblasRowMajor, CblasNoTrans, CblasTrans, rows, n, k, alpha, a, lda, b, ldb, 0.0F, out,
              ldc);
}

// out[rows][n] = a[rows][k] * b[k][n], with the row strides given.
void product(int rows, int n, int k, const float* a, int lda, const float* b, int ldb, float* out,
             int ldc) {
  if (rows == 1) {
    cblas_sgemv(CblasRowMajor, CblasTrans, k, n, 1.0F, b, ldb, a, 1, 0.0F, out, 1);
    return;
  }
  cblas_sgemm(CblasRowMajor, CblasNoTrans, CblasNoTrans, rows, n, k, 1.0F, a, lda, b, ldb, 0.0F,
              out, ldc);
}

}  // namespace

void setComputeThreads(int threads) {
  threads = std::max(1, threads);
  // OpenBLAS's OpenMP build sets the OpenMP runtime's team size, which the
  // loops here use too: one setting bounds both.
  openblas_set_num_threads(threads);
}

void linear(std::span<const float> x, int rows, const Linear& layer, std::span<float> out) {
  if (!layer.half.empty()) {
    halfProduct(x, rows, layer.half, out);
  } else {
    productTransposed(rows, layer.outputs, layer.inputs, 1.0F, x.data(), layer.inputs,
                      layer.weight.data(), layer.inputs, out.data(), layer.outputs);
  }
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
#pragma omp parallel for schedule(static) if (count > 65536)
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

// One head: scores = q kᵀ / sqrt(d), masked, softmax, times v. The products
// run on BLAS's threads, the rows of the softmax on OpenMP's.
void attendHead(const float* query, int queries, const float* key, const float* value, int keys,
                int width, int headWidth, bool causal, float* scores, float* out) {
  const float scale = 1.0F / std::sqrt(static_cast<float>(headWidth));
  productTransposed(queries, keys, headWidth, scale, query, width, key, width, scores, keys);
  // A masked score is very negative rather than -inf: this file is built
  // with -ffast-math (so that exp is vectorized), which assumes finite values.
  constexpr float kMasked = -1e30F;
#pragma omp parallel for schedule(static) if (static_cast <long>(queries) * keys > 65536)
  for (int q = 0; q < queries; ++q) {
    float* row = scores + static_cast<std::ptrdiff_t>(q) * keys;
    const int visible = causal ? keys - queries + q + 1 : keys;
    std::fill(row + visible, row + keys, kMasked);
    softmaxRow(row, keys);
  }
  product(queries, headWidth, keys, scores, keys, value, width, out, width);
}

}  // namespace

void softmaxRows(std::span<float> x, int cols) {
  const std::size_t rows = x.size() / static_cast<std::size_t>(cols);
  for (std::size_t row = 0; row < rows; ++row) {
    softmaxRow(x.data() + row * static_cast<std::size_t>(cols), cols);
  }
}

float logSoftmaxAt(std::span<const float> logits, int id) {
  const float highest = *std::max_element(logits.begin(), logits.end());
  float sum = 0.0F;
  for (const float logit : logits) {
    sum += std::exp(logit - highest);
  }
  return logits[id] - highest - std::log(sum);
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
  std::vector<float> scores(static_cast<std::size_t>(queries) * static_cast<std::size_t>(keys));
  for (int head = 0; head < heads; ++head) {
    const std::ptrdiff_t column = static_cast<std::ptrdiff_t>(head) * headWidth;
    attendHead(query.data() + column, queries, key.data() + column, value.data() + column, keys,
               width, headWidth, causal, scores.data(), out.data() + column);
  }
}

}  // namespace speech::whisper
