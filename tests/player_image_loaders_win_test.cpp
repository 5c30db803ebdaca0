// The player's image-loader services behind tImageData::Load: a service
// manager, loader factories, loaders and a memory manager built the way the
// player builds its own (one _dispatch that reads its arguments through the
// params array), so that every buffer and every loader can be counted.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "host/ImageData.h"
#include "host/PlayerAbi.h"
#include "host/PlayerImageLoaders.h"
#include "ImageFixtures.h"

namespace {

using namespace nImageFixtures;
using nDispatch::Arg;
using nDispatch::Return;

// The player's heap: calloc and free, every block and every free noted.
class cFakeMemoryManager final : public api_memmgr {
public:
    // Every block handed out; zero-size requests get null and are not recorded.
    std::vector<void*> mAllocated;
    std::vector<void*> mFreed;

    // Reads the size or block from params and answers through retval; unknown messages are
    // declined.
    int TH_DISPATCH_CONV _dispatch(int msg, void* retval, void** params, int) override {
        switch (msg) {
            case kMsgSysMalloc: {
                const size_t size = Arg<size_t>(params, 0);
                void* block = size ? std::calloc(1, size) : nullptr;
                if (block) mAllocated.push_back(block);
                Return<void*>(retval, block);
                return kDispatchHandled;
            }
            case kMsgSysFree: {
                void* block = Arg<void*>(params, 0);
                // Each free is noted before the block is released, null included, so FreesOf can
                // count frees per address.
                mFreed.push_back(block);
                std::free(block);
                return kDispatchHandled;
            }
            default:
                return kDispatchUnknown;
        }
    }
    // Counts the frees noted for one address.
    int FreesOf(const void* block) const {
        int count = 0;
        for (void* freed : mFreed) count += freed == block;
        return count;
    }
};

// How one kind of loader answers.
struct tLoaderBehaviour {
    bool mAccepts = true;   // testData
    bool mDelivers = true;  // loadImage gives pixels
    int mWidth = 2;         // the size it reports
    int mHeight = 2;
    uint32_t mPixel = 0xFF0A0B0C;  // every pixel of its pictures
};

// A loader made anew for each getInterface, as the player's own are.
class cFakeLoader final : public svc_imageLoader {
public:
    // Keeps references to the test's memory manager and the factory's list of delivered buffers
    // rather than copies.
    cFakeLoader(const tLoaderBehaviour& behaviour, cFakeMemoryManager& memory, std::vector<uint32_t*>& delivered)
        : mBehaviour(behaviour), mMemory(memory), mDelivered(delivered) {}

    // Counts testData calls and keeps the data pointer and length from the last one; the factory
    // collects these on release.
    int mTests = 0;
    const void* mSeenData = nullptr;
    int mSeenLength = 0;

    int TH_DISPATCH_CONV _dispatch(int msg, void* retval, void** params, int nparam) override {
        switch (msg) {
            case kMsgTestData:
                // A call with any other parameter count is declined rather than misread.
                if (nparam != 2) return kDispatchUnknown;
                ++mTests;
                mSeenData = Arg<const void*>(params, 0);
                mSeenLength = Arg<int>(params, 1);
                Return<int>(retval, mBehaviour.mAccepts ? 1 : 0);
                return kDispatchHandled;
            case kMsgLoadImage: {
                // Only the five-parameter form with no XML parameters is served.
                if (nparam != 5 || Arg<ifc_xmlreaderparams*>(params, 4) != nullptr) return kDispatchUnknown;
                int* width = Arg<int*>(params, 2);
                int* height = Arg<int*>(params, 3);
                uint32_t* pixels = nullptr;
                if (mBehaviour.mDelivers) {
                    // At most 64 pixels: a picture claimed larger is refused unread.
                    const size_t count =
                        size_t(mBehaviour.mWidth > 0 && mBehaviour.mHeight > 0
                                   ? std::min<int64_t>(int64_t(mBehaviour.mWidth) * mBehaviour.mHeight, 64)
                                   : 1);
                    // Allocates through the player's heap, so the buffer has to go back through
                    // kMsgSysFree. One pixel is still allocated when either side is not positive.
                    // A default 2 by 2 loader fills 0xFF0A0B0C to 0xFF0A0B0F.
                    pixels = static_cast<uint32_t*>(mMemory.SysMalloc(count * sizeof(uint32_t)));
                    for (size_t i = 0; i < count; ++i) pixels[i] = mBehaviour.mPixel + uint32_t(i);
                    // Sizes are written only when pixels are delivered.
                    if (width) *width = mBehaviour.mWidth;
                    if (height) *height = mBehaviour.mHeight;
                    // Every delivered buffer is listed on the factory so tests can check each was
                    // freed exactly once.
                    mDelivered.push_back(pixels);
                }
                Return<uint32_t*>(retval, pixels);
                return kDispatchHandled;
            }
            default:
                return kDispatchUnknown;
        }
    }

private:
    tLoaderBehaviour mBehaviour;
    cFakeMemoryManager& mMemory;
    std::vector<uint32_t*>& mDelivered;
};

class cFakeLoaderFactory final : public waServiceFactory {
public:
    cFakeLoaderFactory(const tLoaderBehaviour& behaviour, cFakeMemoryManager& memory)
        : mBehaviour(behaviour), mMemory(memory) {}

    int mMade = 0;
    int mReleased = 0;
    int mReleasedUnknown = 0;
    int mTests = 0;  // testData calls over all its loaders
    const void* mSeenData = nullptr;
    int mSeenLength = 0;
    std::vector<uint32_t*> mDelivered;

    int TH_DISPATCH_CONV _dispatch(int msg, void* retval, void** params, int) override {
        switch (msg) {
            case kMsgGetServiceType:
                Return<tServiceType>(retval, svc_imageLoader::kServiceType);
                return kDispatchHandled;
            case kMsgGetInterface:
                // Each request makes a new loader, which mLive keeps alive until it is released.
                ++mMade;
                mLive.push_back(std::make_unique<cFakeLoader>(mBehaviour, mMemory, mDelivered));
                Return<void*>(retval, static_cast<svc_imageLoader*>(mLive.back().get()));
                return kDispatchHandled;
            case kMsgReleaseInterface: {
                void* object = Arg<void*>(params, 0);
                // Finds the released loader by address, folds its counts into the factory's
                // totals, then destroys it. The seen data is taken only from a loader that was
                // tested, so a later untested loader does not wipe it.
                for (size_t i = 0; i < mLive.size(); ++i) {
                    if (static_cast<svc_imageLoader*>(mLive[i].get()) == object) {
                        mTests += mLive[i]->mTests;
                        if (mLive[i]->mTests) {
                            mSeenData = mLive[i]->mSeenData;
                            mSeenLength = mLive[i]->mSeenLength;
                        }
                        mLive.erase(mLive.begin() + static_cast<long>(i));
                        ++mReleased;
                        Return<int>(retval, 1);
                        return kDispatchHandled;
                    }
                }
                // A release of an object this factory did not hand out is counted and answered
                // with 0.
                ++mReleasedUnknown;
                Return<int>(retval, 0);
                return kDispatchHandled;
            }
            default:
                return kDispatchUnknown;
        }
    }
    size_t Live() const { return mLive.size(); }

private:
    tLoaderBehaviour mBehaviour;
    cFakeMemoryManager& mMemory;
    std::vector<std::unique_ptr<cFakeLoader>> mLive;
};

// Knows only image loaders; the count is written as the player's size_t.
class cFakeServiceManager final : public api_service {
public:
    // Factories in the order they are enumerated; the service manager does not own them.
    std::vector<cFakeLoaderFactory*> mLoaders;
    std::vector<tServiceType> mTypesAsked;

    int TH_DISPATCH_CONV _dispatch(int msg, void* retval, void** params, int) override {
        switch (msg) {
            case kMsgGetNumServices: {
                const tServiceType type = Arg<tServiceType>(params, 0);
                mTypesAsked.push_back(type);
                // Any other type counts as none; every type asked is recorded either way.
                Return<size_t>(retval, type == svc_imageLoader::kServiceType ? mLoaders.size() : 0);
                return kDispatchHandled;
            }
            case kMsgEnumService: {
                const tServiceType type = Arg<tServiceType>(params, 0);
                const size_t n = Arg<size_t>(params, 1);
                mTypesAsked.push_back(type);
                waServiceFactory* factory = nullptr;
                // Indexes past the end return null.
                if (type == svc_imageLoader::kServiceType && n < mLoaders.size()) factory = mLoaders[n];
                Return<waServiceFactory*>(retval, factory);
                return kDispatchHandled;
            }
            default:
                return kDispatchUnknown;
        }
    }
};

template <size_t N>
tImageData LoadFixture(const unsigned char (&data)[N]) {
    // Passes the whole array, its length narrowed to int as Load takes it.
    return tImageData::Load(data, static_cast<int>(N));
}

// kPngRgb as the platform's decoder reads it.
void ExpectPlatformPngRgb(const tImageData& image) {
    // The fixture decodes to 3 by 2, unlike the 2 by 2 the fake loaders report, so the size shows
    // which decoder answered.
    ASSERT_EQ(image.width, 3);
    ASSERT_EQ(image.height, 2);
    ASSERT_NE(image.pixels, nullptr);
    EXPECT_EQ(image.pixels[0], 0xFFFF0000u);
    EXPECT_EQ(image.pixels[5], 0xFF123456u);
}

class PlayerImageLoaders : public ::testing::Test {
protected:
    // Uninstalls after each test so no later test reaches this fixture's fakes, which die with it.
    void TearDown() override { nPlayerImageLoaders::Uninstall(); }

    // The fixture owns each factory; the service manager gets a raw pointer in the order added,
    // which is the order the loaders are tried.
    cFakeLoaderFactory& AddLoader(const tLoaderBehaviour& behaviour) {
        mFactories.push_back(std::make_unique<cFakeLoaderFactory>(behaviour, mMemory));
        mServices.mLoaders.push_back(mFactories.back().get());
        return *mFactories.back();
    }
    void Install() { nPlayerImageLoaders::Install(&mServices, &mMemory); }

    // Every loader handed out went back to the factory that made it.
    void ExpectEveryLoaderReleased() {
        for (const auto& factory : mFactories) {
            EXPECT_EQ(factory->mReleased, factory->mMade);
            EXPECT_EQ(factory->Live(), 0u);
            EXPECT_EQ(factory->mReleasedUnknown, 0);
        }
    }

    cFakeMemoryManager mMemory;
    cFakeServiceManager mServices;
    std::vector<std::unique_ptr<cFakeLoaderFactory>> mFactories;
};

// The one loader accepts and delivers, so the picture uses its buffer as it is, with the loader's
// size.
TEST_F(PlayerImageLoaders, AcceptedPictureIsTheLoadersAndGoesBackThroughTheMemoryManagerOnce) {
    cFakeLoaderFactory& loader = AddLoader({});
    Install();
    tImageData image = LoadFixture(kPngRgb);
    ASSERT_EQ(loader.mDelivered.size(), 1u);
    uint32_t* const pixels = loader.mDelivered[0];
    EXPECT_EQ(image.pixels, pixels);
    EXPECT_EQ(image.width, 2);
    EXPECT_EQ(image.height, 2);
    // Pixel 3 of the default behaviour is 0xFF0A0B0C plus 3.
    EXPECT_EQ(image.pixels[3], 0xFF0A0B0Fu);
    // The loader saw the bytes themselves.
    EXPECT_EQ(loader.mSeenData, static_cast<const void*>(kPngRgb));
    EXPECT_EQ(loader.mSeenLength, int(sizeof kPngRgb));
    ExpectEveryLoaderReleased();
    EXPECT_EQ(loader.mMade, 1);
    // Every query the service manager saw was for the image-loader type.
    for (tServiceType type : mServices.mTypesAsked) EXPECT_EQ(type, 0x696D676Cu);

    // Copies share the buffer; turning it keeps it the player's.
    tImageData copy = image;
    // Freeing one of two records that share a buffer frees nothing yet.
    tImageData::FreeImage(copy);
    EXPECT_TRUE(mMemory.mFreed.empty()) << "another record still shows it";
    // Turning the 2 by 2 picture keeps the same buffer, so it still has to go back to the player's
    // heap.
    image.RotateClockwise();
    EXPECT_EQ(image.pixels, pixels);
    tImageData::FreeImage(image);
    EXPECT_EQ(mMemory.FreesOf(pixels), 1);
    EXPECT_EQ(mMemory.mFreed.size(), 1u);
    // A second FreeImage on the released record frees nothing more.
    tImageData::FreeImage(image);
    EXPECT_EQ(mMemory.mFreed.size(), 1u);
}

// Each case starts from fresh fakes, and Load falls back to the platform decoder while still
// asking every loader once. A buffer delivered with an absurd or zero size is freed through the
// memory manager at once, which rejectedBlocks counts.
TEST_F(PlayerImageLoaders, WhatNoLoaderDeliversGoesToThePlatformDecoder) {
    const struct {
        const char* name;
        std::vector<tLoaderBehaviour> loaders;
        int rejectedBlocks;  // player buffers freed at once
    } cases[] = {
        {"no loader at all", {}, 0},
        {"a loader that refuses the data", {{false, true, 2, 2, 1}}, 0},
        {"a loader that accepts but delivers nothing", {{true, false, 2, 2, 1}}, 0},
        {"a loader that claims an absurd size", {{true, true, 100000, 100000, 1}}, 1},
        {"a loader that gives no size", {{true, true, 0, 0, 1}}, 1},
        {"two that fail", {{false, true, 2, 2, 1}, {true, false, 2, 2, 1}}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        mFactories.clear();
        mServices.mLoaders.clear();
        // Clearing the frees list makes the counts below apply to this case alone.
        mMemory.mFreed.clear();
        for (const auto& behaviour : c.loaders) AddLoader(behaviour);
        Install();
        tImageData image = LoadFixture(kPngRgb);
        ExpectPlatformPngRgb(image);
        EXPECT_EQ(int(mMemory.mFreed.size()), c.rejectedBlocks);
        for (const auto& factory : mFactories) {
            EXPECT_EQ(factory->mMade, 1) << "every loader is asked";
            for (uint32_t* delivered : factory->mDelivered) EXPECT_EQ(mMemory.FreesOf(delivered), 1);
        }
        ExpectEveryLoaderReleased();
        // Our own buffer never reaches the player's heap (its address may be
        // one the player's freed block had, so only the count tells).
        tImageData::FreeImage(image);
        EXPECT_EQ(int(mMemory.mFreed.size()), c.rejectedBlocks);
    }
}

// Loaders are tried in order until one delivers. The refusing and the empty ones are each tested
// once, and the fourth factory is never asked for a loader.
TEST_F(PlayerImageLoaders, FirstLoaderThatDeliversWinsAndLaterOnesAreNotAsked) {
    cFakeLoaderFactory& refuses = AddLoader({false, true, 2, 2, 1});
    cFakeLoaderFactory& empty = AddLoader({true, false, 2, 2, 1});
    cFakeLoaderFactory& decodes = AddLoader({true, true, 1, 3, 0xFF000010});
    cFakeLoaderFactory& never = AddLoader({true, true, 2, 2, 0xFF000020});
    Install();
    tImageData image = LoadFixture(kJpegColour);
    EXPECT_EQ(image.width, 1);
    EXPECT_EQ(image.height, 3);
    ASSERT_EQ(decodes.mDelivered.size(), 1u);
    EXPECT_EQ(image.pixels, decodes.mDelivered[0]);
    EXPECT_EQ(refuses.mTests, 1);
    EXPECT_EQ(empty.mTests, 1);
    EXPECT_EQ(never.mMade, 0);
    ExpectEveryLoaderReleased();
    tImageData::FreeImage(image);
    EXPECT_EQ(mMemory.FreesOf(decodes.mDelivered[0]), 1);
}

// After Uninstall only the platform decodes. A picture loaded before still returns its buffer to
// the player's heap when freed; the platform's buffer never does.
TEST_F(PlayerImageLoaders, AfterUninstallOnlyThePlatformDecodesButOldPicturesStillGoBack) {
    cFakeLoaderFactory& loader = AddLoader({});
    Install();
    tImageData before = LoadFixture(kPngRgb);
    ASSERT_EQ(loader.mDelivered.size(), 1u);
    nPlayerImageLoaders::Uninstall();
    tImageData after = LoadFixture(kPngRgb);
    ExpectPlatformPngRgb(after);
    EXPECT_EQ(loader.mMade, 1);
    tImageData::FreeImage(before);
    tImageData::FreeImage(after);
    EXPECT_EQ(mMemory.mFreed, std::vector<void*>{loader.mDelivered[0]});

    // Half a pair installs nothing.
    nPlayerImageLoaders::Install(&mServices, nullptr);
    ExpectPlatformPngRgb(LoadFixture(kPngRgb));
    nPlayerImageLoaders::Install(nullptr, &mMemory);
    ExpectPlatformPngRgb(LoadFixture(kPngRgb));
    EXPECT_EQ(loader.mMade, 1);
}

}  // namespace
