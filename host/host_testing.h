// For tests: the layer's state built afresh from the process environment
// and working directory of the moment (drives, current drive and
// directories, environment block, locale, keyboard).
#pragma once

void HostReinitialise();
// Write-side paths resolved by the walk of O_NOFOLLOW opens that stands in
// for openat2 on kernels without it (beneath.cpp), or by openat2 again.
void HostResolveByWalk(bool on);
