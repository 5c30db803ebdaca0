// The service call helpers of host/PlayerAbi.h against small servers written
// the way the player writes its own: a _dispatch that reads its arguments
// through the params array and writes its result through retval.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "host/PlayerAbi.h"

namespace {

// Records every call and answers the messages it was told to.
class cRecordingServer : public svc_imageLoader {
public:
    // One record per _dispatch call: whether a result place was passed, how many arguments there
    // were, and whether the params array itself was null.
    struct tCall {
        int msg;
        bool hadRetval;
        int nparam;
        bool paramsNull;
    };
    std::vector<tCall> mCalls;
    // Cleared to make every message go unanswered, so the client wrappers must fall back to their
    // own defaults.
    bool mHandle = true;
    // What the server saw.
    std::vector<uint8_t> mArgBytes;
    const void* mData = nullptr;
    int mLength = 0;
    int* mWidth = nullptr;
    int* mHeight = nullptr;
    // Starts at a non-null value so the test can see the server really received the null fifth
    // argument.
    ifc_xmlreaderparams* mXmlParams = reinterpret_cast<ifc_xmlreaderparams*>(1);
    uint32_t mPixels[4] = {0xFF112233u, 0, 0, 0};

    int TH_DISPATCH_CONV _dispatch(int msg, void* retval, void** params, int nparam) override {
        mCalls.push_back({msg, retval != nullptr, nparam, params == nullptr});
        // kDispatchUnknown tells the client wrapper the message was not handled, so it returns its
        // default.
        if (!mHandle) return kDispatchUnknown;
        switch (msg) {
            case kMsgTestData:
                mData = nDispatch::Arg<const void*>(params, 0);
                mLength = nDispatch::Arg<int>(params, 1);
                nDispatch::Return<int>(retval, 1);
                return kDispatchHandled;
            case kMsgLoadImage:
                mData = nDispatch::Arg<const void*>(params, 0);
                mLength = nDispatch::Arg<int>(params, 1);
                mWidth = nDispatch::Arg<int*>(params, 2);
                mHeight = nDispatch::Arg<int*>(params, 3);
                mXmlParams = nDispatch::Arg<ifc_xmlreaderparams*>(params, 4);
                *mWidth = 2;
                *mHeight = 2;
                nDispatch::Return<uint32_t*>(retval, mPixels);
                return kDispatchHandled;
            case kMsgGetHeaderSize:
                nDispatch::Return<int>(retval, 8);
                return kDispatchHandled;
            default:
                return kDispatchUnknown;
        }
    }
};

// The four characters are packed with the first in the top byte, so 'i' (0x69 in ASCII) leads the
// value.
TEST(PlayerAbi, ServiceTypeHasItsFirstCharacterInTheHighByte) {
    EXPECT_EQ(MakeServiceType('i', 'm', 'g', 'l'), 0x696D676Cu);
    EXPECT_EQ(svc_imageLoader::kServiceType, 0x696D676Cu);
    // '\xff' may be a negative char; the result 0xFF000001 shows it is taken as the byte 0xFF and
    // not sign-extended into the other bytes.
    EXPECT_EQ(MakeServiceType('\xff', 0, 0, 1), 0xFF000001u) << "characters are unsigned";
}

TEST(PlayerAbi, ArgumentsArriveInOrderAndTheResultComesBack) {
    cRecordingServer server;
    const char data[] = "\x89PNG";
    int width = 0, height = 0;
    svc_imageLoader* loader = &server;

    // TestData sends two arguments, a pointer and a length, which the server reads back in order.
    EXPECT_EQ(loader->TestData(data, 4), 1);
    EXPECT_EQ(server.mData, data);
    EXPECT_EQ(server.mLength, 4);

    // Five arguments travel here: data, length, the two out-pointers the server writes 2 into, and
    // a null XML parameter. The pixel pointer comes back through retval.
    uint32_t* pixels = loader->DecodePremultiplied(data, 4, &width, &height);
    EXPECT_EQ(pixels, server.mPixels);
    EXPECT_EQ(server.mWidth, &width);
    EXPECT_EQ(server.mHeight, &height);
    EXPECT_EQ(server.mXmlParams, nullptr) << "the fifth argument is a null pointer, not a missing one";
    EXPECT_EQ(width, 2);
    EXPECT_EQ(height, 2);

    ASSERT_EQ(server.mCalls.size(), 2u);
    EXPECT_EQ(server.mCalls[0].msg, svc_imageLoader::kMsgTestData);
    EXPECT_EQ(server.mCalls[0].nparam, 2);
    EXPECT_EQ(server.mCalls[1].msg, svc_imageLoader::kMsgLoadImage);
    EXPECT_EQ(server.mCalls[1].nparam, 5);
    EXPECT_TRUE(server.mCalls[1].hadRetval);
}

TEST(PlayerAbi, UnknownMessagesGiveTheClientsDefaults) {
    cRecordingServer server;
    server.mHandle = false;
    svc_imageLoader* loader = &server;
    int w = 0, h = 0;
    // These are the client-side defaults when a message goes unanswered: -1, 0, null, and an empty
    // string rather than a null pointer.
    EXPECT_EQ(loader->GetHeaderSize(), -1);
    EXPECT_EQ(loader->TestData("x", 1), 0);
    EXPECT_EQ(loader->DecodeStraight("x", 1, &w, &h), nullptr);
    ASSERT_NE(loader->MimeType(), nullptr);
    EXPECT_STREQ(loader->MimeType(), L"");
    // No arguments: no params array at all.
    EXPECT_TRUE(server.mCalls[0].paramsNull);
    // The first call is GetHeaderSize, which takes no arguments.
    EXPECT_EQ(server.mCalls[0].nparam, 0);
}

// A service manager whose answers are pointer-sized, as the player's is.
class cServiceManager : public api_service {
public:
    size_t mCountWritten = 0;
    DWORD mType = 0;
    size_t mIndex = 0;
    GUID mGuid{};
    waServiceFactory* mFactory = nullptr;

    // Each argument and result is read or written at its own width: DWORD, size_t, GUID and
    // pointer.
    int TH_DISPATCH_CONV _dispatch(int msg, void* retval, void** params, int nparam) override {
        switch (msg) {
            case kMsgGetNumServices:
                mType = nDispatch::Arg<DWORD>(params, 0);
                // The player's method returns size_t: all of it lands in retval.
                nDispatch::Return<size_t>(retval, mCountWritten);
                return kDispatchHandled;
            case kMsgEnumService:
                mType = nDispatch::Arg<DWORD>(params, 0);
                mIndex = nDispatch::Arg<size_t>(params, 1);
                nDispatch::Return<waServiceFactory*>(retval, mFactory);
                return kDispatchHandled;
            case kMsgGetServiceByGuid:
                mGuid = nDispatch::Arg<GUID>(params, 0);
                nDispatch::Return<waServiceFactory*>(retval, mFactory);
                return kDispatchHandled;
            default:
                return kDispatchUnknown;
        }
    }
};

TEST(PlayerAbi, ServiceManagerCallsCarryTheirArguments) {
    cServiceManager manager;
    api_service* services = &manager;

    manager.mCountWritten = 3;
    EXPECT_EQ(services->GetNumServices(svc_imageLoader::kServiceType), 3);
    EXPECT_EQ(manager.mType, 0x696D676Cu);
#if defined(_WIN64)
    // Only the low 32 bits of the player's size_t count.
    manager.mCountWritten = (static_cast<size_t>(1) << 32) | 7u;
    EXPECT_EQ(services->GetNumServices(0), 7);
#endif

    // Any distinct non-null address works here, since the test only compares the returned pointer
    // and never calls through it.
    auto* factory = reinterpret_cast<waServiceFactory*>(&manager);
    manager.mFactory = factory;
    EXPECT_EQ(services->EnumService(svc_imageLoader::kServiceType, 5), factory);
    EXPECT_EQ(manager.mIndex, 5u);

    // The whole GUID is passed by value through params and arrives byte for byte, as the memcmp
    // and the two field checks confirm.
    EXPECT_EQ(services->GetServiceByGuid(memMgrApiServiceGuid), factory);
    EXPECT_EQ(std::memcmp(&manager.mGuid, &memMgrApiServiceGuid, sizeof(GUID)), 0);
    EXPECT_EQ(manager.mGuid.Data1, 0x000CF46Eu);
    EXPECT_EQ(manager.mGuid.Data4[7], 0xED);

    // Messages the player does not answer fall back to the SDK's defaults.
    EXPECT_EQ(services->CompactDuplicates(nullptr), 1);
    EXPECT_EQ(services->GetTypeName(0), nullptr);
}

// Records every message and the retval pointer each call brought, to tell void calls from calls
// that return a value.
class cMemoryManager : public api_memmgr {
public:
    std::vector<int> mMsgs;
    std::vector<void*> mRetvals;
    void* mFreed = nullptr;

    int TH_DISPATCH_CONV _dispatch(int msg, void* retval, void** params, int nparam) override {
        mMsgs.push_back(msg);
        mRetvals.push_back(retval);
        if (msg == kMsgSysFree && nparam == 1) {
            mFreed = nDispatch::Arg<void*>(params, 0);
            // A server must never write through a void call's retval; it is null.
            nDispatch::Return<int>(retval, 1);
            return kDispatchHandled;
        }
        if (msg == kMsgSysMalloc && nparam == 1) {
            // The "allocated" pointer is just the requested size plus 0x1000, so a request for
            // 0x20 comes back as 0x1020 without any memory being allocated.
            nDispatch::Return<void*>(retval, reinterpret_cast<void*>(nDispatch::Arg<size_t>(params, 0) + 0x1000));
            return kDispatchHandled;
        }
        return kDispatchUnknown;
    }
};

TEST(PlayerAbi, VoidCallsPassNoResultPlace) {
    cMemoryManager manager;
    api_memmgr* memory = &manager;
    int block = 0;
    memory->SysFree(&block);
    EXPECT_EQ(manager.mFreed, &block);
    ASSERT_EQ(manager.mRetvals.size(), 1u);
    // SysFree returns nothing, so its wrapper passes a null result place.
    EXPECT_EQ(manager.mRetvals[0], nullptr);
    EXPECT_EQ(memory->SysMalloc(0x20), reinterpret_cast<void*>(0x1020));
    // SysMalloc returns a pointer, so its wrapper passes a real place for the result.
    EXPECT_NE(manager.mRetvals[1], nullptr);
}

}  // namespace
