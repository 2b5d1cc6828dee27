// The network's building blocks: views of a layer's parameters, and the
// operations of one layer over row-major activations ([rows][cols] floats).
// The matrix products are OpenBLAS calls; the loops here are the cheap ones.
#pragma once

#include <span>
#include <vector>

#include "speech/linux/whisper/half_matrix.h"

namespace speech::whisper {

// A fully connected layer: weight [outputs][inputs] as PyTorch stores it,
// bias [outputs] or empty for none. half, when not empty, is the weight in
// half precision, and the products read it in place of weight.
struct Linear {
  std::span<const float> weight;
  std::span<const float> bias;
  int inputs = 0;
  int outputs = 0;
  HalfMatrix half;
};

// A layer norm's scale and shift, [width] each.
struct Norm {
  std::span<const float> gamma;
  std::span<const float> beta;
};

// Sets how many threads the matrix products and the layers' loops use. The
// default is OpenMP's: one per processor of the process's affinity mask.
// The threads start at the first product and are not inherited across
// fork(): fork the processes that compute before anything computes.
void setComputeThreads(int threads);

// out[rows][outputs] = x[rows][inputs] * weightᵀ + bias.
void linear(std::span<const float> x, int rows, const Linear& layer, std::span<float> out);
// Normalizes each row of x (width = gamma's size) into out; out may be x.
void layerNorm(std::span<const float> x, const Norm& norm, std::span<float> out);
// The exact (erf) GELU, in place.
void gelu(std::span<float> x);
// Softmax of each row of x [rows][cols], in place.
void softmaxRows(std::span<float> x, int cols);
// log(softmax(logits))[id]; every logit finite.
float logSoftmaxAt(std::span<const float> logits, int id);
// x += y, element by element.
void addInPlace(std::span<float> x, std::span<const float> y);

// Scaled dot-product attention of every head. query [queries][width],
// key and value [keys][width], heads splitting the width evenly. With causal,
// query i sees keys 0 .. keys - queries + i (it stands at the end of the
// keys). Writes out [queries][width].
void attention(std::span<const float> query, int queries, std::span<const float> key,
               std::span<const float> value, int keys, int width, int heads, bool causal,
               std::span<float> out);

}  // namespace speech::whisper
