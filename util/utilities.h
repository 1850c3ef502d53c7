// SPDX-License-Identifier: Apache-2.0
// The five utility objects, one each for the whole run, created in the order TSAuxiliar,
// TSIniFiles, TSStrings, TSDatas, TSFiles and never released.
#pragma once

#include "util/tsauxiliar.h"
#include "util/tsdatas.h"
#include "util/tsfiles.h"
#include "util/tsinifiles.h"
#include "util/tsstrings.h"

namespace travix {

// Creates the five objects (once; later calls do nothing). The accessors below create them on
// first use as well, so that code run before start-up (tests) finds them too.
void CreateUtilities();

TSAuxiliar& SAuxiliar();
TSIniFiles& SIniFiles();
TSStrings& SStrings();
TSDatas& SDatas();
TSFiles& SFiles();

}  // namespace travix
