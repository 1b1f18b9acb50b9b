// The live-object counts by class: a reader whose last reference is never released stays counted with what it holds.
#include <string>

#include <gtest/gtest.h>
#include <winsim/LiveObjects.h>

#include "support/ReaderTest.h"

namespace {

using LiveObjects = ReaderTest;

// The fixture's own recording callback, alive through every test.
const std::string kFixture = "IMFSourceReaderCallback: 1\n";

TEST_F(LiveObjects, LeakedReaderIsReportedWithWhatItHolds) {
  Attach({Type(MFVideoFormat_YUY2, 4, 2)});
  ASSERT_EQ(kFixture, winsim::LiveObjectsText());
  IMFSourceReader* leaked = nullptr;
  {
    const winsim::ComRef<IMFSourceReader> reader = Open();
    ASSERT_TRUE(reader);
    leaked = reader.Get();
    leaked->AddRef();  // the reference a careless caller never releases
  }
  EXPECT_EQ(
      "IMFMediaSource: 1\n"
      "IMFMediaType: 1\n"
      "IMFSourceReader: 1\n" +
          kFixture + "winsim::Held<IMFSourceReaderCallback>: 1\n",
      winsim::LiveObjectsText());
  EXPECT_EQ(1, winsim::LiveObjects()["IMFSourceReader"]);

  leaked->Release();
  EXPECT_EQ(kFixture, winsim::LiveObjectsText());
  EXPECT_EQ(0, winsim::LiveObjects()["IMFSourceReader"]);  // a class seen once stays listed, at zero
}

}  // namespace
