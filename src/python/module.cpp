// velmora._velmora: the Python face on the machine's own HID stack.
#include "python/Face.h"

PYBIND11_MODULE(_velmora, module) {
    module.doc() = "velmora's face on the machine's own HID stack";
    pyface::defineFace(module);
}
