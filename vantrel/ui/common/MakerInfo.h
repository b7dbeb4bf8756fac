#pragma once
// Where the maker can be reached: the one place for the web and mail addresses that the
// About box, the announcement-list button and the support texts show and open.
inline constexpr const char* kMakerName = "Fenmarrow Software";
inline constexpr const char* kMakerWebAddress = "http://www.fenmarrow.invalid/";
inline constexpr const char* kMakerEMail = "support@fenmarrow.invalid";
