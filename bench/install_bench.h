// The parts of kqz_bench_install beyond the install pool's figures; each prints its
// lines and says whether its goal (where it has one) was met.
#ifndef KQZ_BENCH_INSTALL_H
#define KQZ_BENCH_INSTALL_H

bool BenchDatabaseInstall();
bool BenchSystemStart();

#endif
