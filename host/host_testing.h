// For tests: the layer's state built afresh from the process environment
// and working directory of the moment (drives, current drive and
// directories, environment block, locale, keyboard).
#pragma once

void HostReinitialise();
