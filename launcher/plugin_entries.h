// Load, unload and hook entries of the plug-ins linked into kivo.
#pragma once

union SDL_Event;
struct Mmachine;
struct CBmachine;

// "security"
int KivoSecurityLoadPlugin(Mmachine* m, CBmachine* table);
int KivoSecurityUnloadPlugin();

// "scurl"
int KivoScurlLoadPlugin(Mmachine* m, CBmachine* table);
int KivoScurlUnloadPlugin();

// "sxml"
int KivoSxmlLoadPlugin(Mmachine* m, CBmachine* table);
int KivoSxmlUnloadPlugin();

// "libos2d24"
int KivoLib2DOSLoadPlugin(Mmachine* m, CBmachine* table);
int KivoLib2DOSUnloadPlugin();
int KivoLib2DOSInitWindowPlugin(Mmachine*);
int KivoLib2DOSPauseWindowPlugin();
int KivoLib2DOSResumeWindowPlugin();
int KivoLib2DOSHandleWindowConfigurationPlugin(Mmachine*, long);
int KivoLib2DOSHandleWindowEventPlugin(Mmachine*, SDL_Event*, long, long);

// "bitmaptoolkit"
int KivoBitmapToolkitLoadPlugin(Mmachine* m, CBmachine* table);
int KivoBitmapToolkitUnloadPlugin();
int KivoBitmapToolkitPauseWindowPlugin();
int KivoBitmapToolkitResumeWindowPlugin();

// "audio"
int KivoAudioLoadPlugin(Mmachine* m, CBmachine* table);
int KivoAudioUnloadPlugin();
int KivoAudioHandleWindowEventPlugin(Mmachine*, SDL_Event*, long, long);
int KivoAudioPauseWindowPlugin();
int KivoAudioResumeWindowPlugin();

// "qv7engine"
int KivoQv7engineLoadPlugin(Mmachine* m, CBmachine* table);
int KivoQv7engineUnloadPlugin();
int KivoQv7engineInitWindowPlugin(Mmachine*);
int KivoQv7engineMainLoopPlugin(Mmachine*);
int KivoQv7engineHandleWindowConfigurationPlugin(Mmachine*, long);
int KivoQv7enginePauseWindowPlugin();
int KivoQv7engineResumeWindowPlugin();

// "serialio"
int KivoSerialIOLoadPlugin(Mmachine* m, CBmachine* table);
int KivoSerialIOUnloadPlugin();

// "sqlite3"
int KivoSqlLiteLoadPlugin(Mmachine* m, CBmachine* table);
int KivoSqlLiteUnloadPlugin();

// "joypad"
int KivoJoypadLoadPlugin(Mmachine* m, CBmachine* table);
int KivoJoypadUnloadPlugin();
int KivoJoypadHandleWindowEventPlugin(Mmachine*, SDL_Event*, long, long);

// "sensor"
int KivoSensorLoadPlugin(Mmachine* m, CBmachine* table);
int KivoSensorUnloadPlugin();
int KivoSensorMainLoopPlugin(Mmachine*);
int KivoSensorPauseWindowPlugin();
int KivoSensorResumeWindowPlugin();

// "spdf"
int KivoSPdfLoadPlugin(Mmachine* m, CBmachine* table);
int KivoSPdfUnloadPlugin();

// "speech"
int KivoSpeechLoadPlugin(Mmachine* m, CBmachine* table);
int KivoSpeechUnloadPlugin();

// "stuio"
int KivoStuioLoadPlugin(Mmachine* m, CBmachine* table);
int KivoStuioUnloadPlugin();

// "svrpn"
int KivoSvrpnLoadPlugin(Mmachine* m, CBmachine* table);
int KivoSvrpnUnloadPlugin();

// "rpigpio"
int KivoGPIOLoadPlugin(Mmachine* m, CBmachine* table);
int KivoGPIOUnloadPlugin();
