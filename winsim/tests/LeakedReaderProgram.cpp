// A test program that leaks a reader on purpose: its end-of-tests check must fail it and name the reader.
#include <gtest/gtest.h>

#include "support/ReaderTest.h"

namespace {

using LeakedReader = ReaderTest;

TEST_F(LeakedReader, IsLeftAlive) {
  Attach({Type(MFVideoFormat_YUY2, 4, 2)});
  winsim::ComRef<IMFSourceReader> held = Open();
  ASSERT_TRUE(held);
  IMFSourceReader* reader = held.Get();
  reader->AddRef();  // never released: its worker thread keeps it reachable
  ASSERT_EQ(S_OK, Read(reader));
}

}  // namespace
