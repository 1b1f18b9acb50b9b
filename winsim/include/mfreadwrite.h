// The Media Foundation source reader: media types and samples of a media source's streams.
#pragma once

#include "mfidl.h"

extern const IID IID_IMFSourceReader;
extern const IID IID_IMFSourceReaderCallback;

// An IUnknown answering IID_IMFSourceReaderCallback: the reader is asynchronous and reports through it.
extern const GUID MF_SOURCE_READER_ASYNC_CALLBACK;
// A UINT32: when TRUE, releasing the reader leaves its media source running; by default the reader shuts it down.
extern const GUID MF_SOURCE_READER_DISCONNECT_MEDIASOURCE_ON_SHUTDOWN;

// Stream numbers that stand for a stream chosen by kind.
#define MF_SOURCE_READER_FIRST_VIDEO_STREAM 0xFFFFFFFCu
#define MF_SOURCE_READER_FIRST_AUDIO_STREAM 0xFFFFFFFDu
#define MF_SOURCE_READER_ALL_STREAMS 0xFFFFFFFEu
#define MF_SOURCE_READER_ANY_STREAM 0xFFFFFFFEu

// Stream flags of a completed read.
enum MF_SOURCE_READER_FLAG {
  MF_SOURCE_READERF_ERROR = 0x1,
  MF_SOURCE_READERF_ENDOFSTREAM = 0x2,
  MF_SOURCE_READERF_NEWSTREAM = 0x4,
  MF_SOURCE_READERF_NATIVEMEDIATYPECHANGED = 0x10,
  MF_SOURCE_READERF_CURRENTMEDIATYPECHANGED = 0x20,
  MF_SOURCE_READERF_STREAMTICK = 0x100,
};

// Receives the results of an asynchronous reader on the reader's own thread.
struct IMFSourceReaderCallback : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE OnReadSample(HRESULT hrStatus, DWORD dwStreamIndex, DWORD dwStreamFlags,
                                                 LONGLONG llTimestamp, IMFSample* pSample) = 0;
  virtual HRESULT STDMETHODCALLTYPE OnFlush(DWORD dwStreamIndex) = 0;
  virtual HRESULT STDMETHODCALLTYPE OnEvent(DWORD dwStreamIndex, IMFMediaEvent* pEvent) = 0;

 protected:
  ~IMFSourceReaderCallback() = default;
};

// Reads samples of a media source's streams in the stream's current media type.
struct IMFSourceReader : IUnknown {
  // MF_E_NO_MORE_TYPES past the last native type.
  virtual HRESULT STDMETHODCALLTYPE GetNativeMediaType(DWORD dwStreamIndex, DWORD dwMediaTypeIndex,
                                                       IMFMediaType** ppMediaType) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetCurrentMediaType(DWORD dwStreamIndex, IMFMediaType** ppMediaType) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetCurrentMediaType(DWORD dwStreamIndex, DWORD* pdwReserved,
                                                        IMFMediaType* pMediaType) = 0;
  // Asynchronous: returns at once and the callback receives the sample; the four outputs must be null.
  virtual HRESULT STDMETHODCALLTYPE ReadSample(DWORD dwStreamIndex, DWORD dwControlFlags, DWORD* pdwActualStreamIndex,
                                               DWORD* pdwStreamFlags, LONGLONG* pllTimestamp, IMFSample** ppSample) = 0;
  // Cancels the requests not yet completed.
  virtual HRESULT STDMETHODCALLTYPE Flush(DWORD dwStreamIndex) = 0;

 protected:
  ~IMFSourceReader() = default;
};

HRESULT MFCreateSourceReaderFromMediaSource(IMFMediaSource* pMediaSource, IMFAttributes* pAttributes,
                                            IMFSourceReader** ppSourceReader);
