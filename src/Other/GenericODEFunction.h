#ifndef TAVIK_GENERICODEFUNCTION_H
#define TAVIK_GENERICODEFUNCTION_H

#include <vector>

namespace Tavik {

typedef std::vector<double> Vector;

// Right-hand side f of an autonomous system y' = f(y; param). The returned
// derivative must have at least as many elements as y; further ones are
// ignored by the integrators.
class GenericODEFunction {
public:
  virtual ~GenericODEFunction() = default;
  virtual Vector operator()(const Vector& y, const Vector& param) = 0;
};

}  // namespace Tavik

#endif
