// Every test process gets its own KESTRIX_HOME so that ctest can run cases in parallel.
#include <gmock/gmock.h>

namespace kxtest {
void InitHome();
void RemoveHome();
}

int main(int argc, char** argv) {
  testing::InitGoogleMock(&argc, argv);
  kxtest::InitHome();
  int rc = RUN_ALL_TESTS();
  kxtest::RemoveHome();
  return rc;
}
