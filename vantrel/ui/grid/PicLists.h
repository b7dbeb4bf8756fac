#pragma once
// TIconVariable: a typed variable that also carries an icon. The grid recognises it and
// draws no icon.
#include "vantrel/ui/grid/Variables.h"

#include <cstdint>

class TIconVariable : public TVariable {
  public:
    using TVariable::TVariable;
    uint32_t IconHandle = 0;
    uint32_t IconWord = 0;
};
