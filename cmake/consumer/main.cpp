// A program outside the SDK: loads the installed library and logs through it.
#include <zelkorsdk.h>

int main() {
  HelloZelkorSDK();
  return 0;
}
