#include "push.h"

#include <stdexcept>

namespace vxp {

// Placeholder until the install endpoint lands: the route exists, the install does not.
void push(const Service&, const httplib::Request&, httplib::Response&,
          const httplib::ContentReader&) {
  throw std::runtime_error("install not built yet");
}

}  // namespace vxp
