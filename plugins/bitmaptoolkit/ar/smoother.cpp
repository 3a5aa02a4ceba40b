// The six smoothers, made once here: see smoother.h.
#include "plugins/bitmaptoolkit/ar/smoother.h"

template class LinearSmoother<float>;
template class LinearSmoother<Vector2>;
template class LinearSmoother<Vector3>;
template class DoubleExponentialSmoother<float>;
template class DoubleExponentialSmoother<Vector2>;
template class DoubleExponentialSmoother<Vector3>;
