/*
 * Holds nothing but string constants, which callers pass to a property() lookup, so a key has to
 * match the stored name letter for letter; a misspelt one still compiles and merely finds no
 * value.
 */
#pragma once
// The property keys of items, media infos and streams, as the media server names them, and the two item
// classes of the server's file tree.

// Item properties.
constexpr const char* kOVPropertyName = "Name";
// A constexpr pointer at namespace scope has internal linkage, so each source file that includes
// this header has its own copy and no definition elsewhere is needed. Equal texts may therefore
// have different addresses in different source files: compare keys by content, never by pointer.
constexpr const char* kOVPropertyNameSort = "NameSort";
constexpr const char* kOVPropertySize = "Size";
constexpr const char* kOVPropertyLastModified = "LastModified";

// Media-info properties.
constexpr const char* kOVPropertyDuration = "Duration";
constexpr const char* kOVPropertyFormatDescriptionShort = "FormatDescriptionShort";
constexpr const char* kOVPropertyMissingPlugin = "MissingPlugin";
constexpr const char* kOVPropertySnapshotHash = "SnapshotHash";
constexpr const char* kOVPropertySnapshot = "Snapshot";
constexpr const char* kOVPropertyArtworkHash = "ArtworkHash";
constexpr const char* kOVPropertyArtwork = "Artwork";

// Stream properties.
constexpr const char* kOVPropertyMimeType = "MimeType";
constexpr const char* kOVPropertyCodecDescription = "CodecDescription";
constexpr const char* kOVPropertyCodecDescriptionShort = "CodecDescriptionShort";
constexpr const char* kOVPropertyLanguageCode = "LanguageCode";
constexpr const char* kOVPropertyLanguageName = "LanguageName";
constexpr const char* kOVPropertyAverageBitrate = "AverageBitrate";
constexpr const char* kOVPropertyDataDelay = "DataDelay";
constexpr const char* kOVPropertyMissingTimestamps = "MissingTimestamps";
constexpr const char* kOVPropertyWidth = "Width";
constexpr const char* kOVPropertyHeight = "Height";
constexpr const char* kOVPropertyPixelAspectRatio = "PixelAspectRatio";
constexpr const char* kOVPropertyFramerate = "Framerate";
constexpr const char* kOVPropertyLevel = "Level";
constexpr const char* kOVPropertyProfile = "Profile";
constexpr const char* kOVPropertyNumRefFrames = "NumRefFrames";
constexpr const char* kOVPropertyIDRFramePresent = "IDRFramePresent";
constexpr const char* kOVPropertyPAFF = "PAFF";
constexpr const char* kOVPropertyMpegVersion = "MpegVersion";
constexpr const char* kOVPropertyDivXVersion = "DivXVersion";
constexpr const char* kOVPropertyMpeg1Layer = "Mpeg1Layer";
constexpr const char* kOVPropertyChannels = "Channels";
constexpr const char* kOVPropertySampleRate = "SampleRate";
constexpr const char* kOVPropertyExternal = "External";
// ov_request_forms::gather() copies this value from the chosen subtitle stream into a request, and
// only if it is a string; any other type leaves the request without a subtitle reference.
constexpr const char* kOVPropertySubtitleReference = "SubtitleReference";

// Transient item properties: scaled snapshots kept by the list and grid cells, never stored.
constexpr const char* kOVPropertyScaledDownSnapshotForList = "ScaledDownSnapshotForList";
constexpr const char* kOVPropertyScaledDownSnapshotForGrid = "ScaledDownSnapshotForGrid";

// Item classes.
constexpr const char* kOVItemClassFolder = "FileSystemLoader:Folder";
// The two class names share everything up to the colon, so telling a folder from a video takes a
// comparison of the whole text or of the part after it.
constexpr const char* kOVItemClassVideoFile = "FileSystemLoader:VideoFile";
