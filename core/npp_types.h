// NPP's scalar, structure and enumeration types, as the image functions take
// them. Enumerations have a fixed int underlying type, so that any value a
// Java caller passes reaches NPP unchanged.
#pragma once

#include <cstdint>

#if defined(_WIN32)
#define NPP_API __stdcall
#else
#define NPP_API
#endif

typedef unsigned char Npp8u;
typedef signed char Npp8s;
typedef unsigned short Npp16u;
typedef short Npp16s;
typedef unsigned int Npp32u;
typedef int Npp32s;
typedef unsigned long long Npp64u;
typedef long long Npp64s;
typedef float Npp32f;
typedef double Npp64f;

struct Npp16sc { Npp16s re; Npp16s im; };
struct Npp32sc { Npp32s re; Npp32s im; };
struct Npp32fc { Npp32f re; Npp32f im; };
struct Npp64sc { Npp64s re; Npp64s im; };
struct Npp64fc { Npp64f re; Npp64f im; };

struct NppiSize { int width; int height; };
struct NppiPoint { int x; int y; };
struct NppiRect { int x; int y; int width; int height; };

// The graph-cut state that NPP allocates and frees; opaque to callers.
struct NppiGraphcutState;

enum NppStatus : int {
    NPP_NO_ERROR = 0,
    NPP_SUCCESS = NPP_NO_ERROR,
};

enum NppRoundMode : int {};
enum NppiInterpolationMode : int {};
enum NppiAlphaOp : int {};
enum NppCmpOp : int {};
enum NppiAxis : int {};
enum NppiBorderType : int {};
enum NppHintAlgorithm : int {};
