#pragma once
/* The C interface of the light component, for loading it with dlopen.
 *
 * One object stands for one user of the light: create it, call WlBlInit
 * before anything else, WlBlUnInit when done, and destroy it. Every function
 * returns 0 on success and -1 when the light could not be reached; with no
 * light plugged in every call is a harmless no-op, and WlIsBlConnect returns
 * 0 (1 when a light is there). A null object is accepted and answers -1 (0
 * from WlIsBlConnect). The functions never throw and may be called from any
 * thread; calls on one object are serialised inside it.
 *
 * The symbol names below are what a loader looks up; a substitute of the
 * component exports the same names with the same types. */

#ifdef __cplusplus
extern "C" {
#endif

#define GLOWCORE_API __attribute__((visibility("default")))

typedef struct GlowcoreObject GlowcoreObject;

/* A new object, or null when it could not be made. */
GLOWCORE_API GlowcoreObject* GlowcoreCreate(void);
/* Ends the object (as WlBlUnInit) and frees it; null is ignored. */
GLOWCORE_API void GlowcoreDestroy(GlowcoreObject* object);

GLOWCORE_API int GlowcoreWlBlInit(GlowcoreObject* object);
GLOWCORE_API int GlowcoreWlBlUnInit(GlowcoreObject* object);
GLOWCORE_API int GlowcoreWlIsBlConnect(GlowcoreObject* object);
GLOWCORE_API int GlowcoreWlLightOff(GlowcoreObject* object);
/* Colour codes: 1 green, 2 red, 3 blue, any other white. */
GLOWCORE_API int GlowcoreWlLightOn(GlowcoreObject* object, int colour);

typedef GlowcoreObject* (*GlowcoreCreateFn)(void);
typedef void (*GlowcoreDestroyFn)(GlowcoreObject*);
typedef int (*GlowcoreCallFn)(GlowcoreObject*);
typedef int (*GlowcoreLightOnFn)(GlowcoreObject*, int);

#ifdef __cplusplus
}
#endif
