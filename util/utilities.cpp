// SPDX-License-Identifier: Apache-2.0
// The utility objects of the run.
#include "util/utilities.h"

namespace travix {
namespace {

struct Utilities {
  // Members are constructed in declaration order: the order start-up fixes.
  TSAuxiliar auxiliar;
  TSIniFiles ini_files;
  TSStrings strings;
  TSDatas datas;
  TSFiles files;
};

Utilities* g_utilities = nullptr;

Utilities& Get() {
  CreateUtilities();
  return *g_utilities;
}

}  // namespace

void CreateUtilities() {
  if (!g_utilities) g_utilities = new Utilities();  // kept until the process ends
}

TSAuxiliar& SAuxiliar() { return Get().auxiliar; }
TSIniFiles& SIniFiles() { return Get().ini_files; }
TSStrings& SStrings() { return Get().strings; }
TSDatas& SDatas() { return Get().datas; }
TSFiles& SFiles() { return Get().files; }

}  // namespace travix
