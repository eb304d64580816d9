// Prints the program's own list of policies, one "NAME KIND" line each (KIND
// is number or text), for the check of the group-policy templates.
#include <cstdio>

#include "config/policy.h"

int main() {
  for (const pemra::PolicyDef& d : pemra::policyTable())
    std::printf("%.*s %s\n", static_cast<int>(d.name.size()), d.name.data(),
                d.kind == pemra::PolicyKind::Number ? "number" : "text");
  return 0;
}
