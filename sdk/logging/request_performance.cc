/*
 * Turns a request id into a counter name and a request's error into a small status key. Names come
 * from a constant table by binary search, and an id without an entry gives no name instead of a
 * substitute. Status keys are chosen by the error's domain first and then by its code within that
 * domain, with 12 wherever nothing matches. No state is kept between calls.
 */
#include "sdk/logging/request_performance.h"

#include "corelib/strings/str_cat.h"
#include "sdk/interfaces/network.h"

#include <algorithm>
#include <iterator>

namespace {

// One table row. The names are string literals, so a pointer handed out by the lookup stays valid
// for the whole run.
struct RequestKind {
  int32_t id;
  const char* name;
};

// Sorted by id (binary-searched); ids 134 and 199 share a name.
constexpr RequestKind kRequestIdNameTable[] = {
    {1, "MapTile"},
    {34, "CreateShortUrl"},
    {39, "Resource"},
    {53, "LocationShift"},
    {63, "SnapToPlace"},
    {75, "ClientParameters"},
    {97, "DeleteReview"},
    {98, "SubmitReview2"},
    {120, "DeleteReviewPhoto"},
    {129, "Elevation"},
    {133, "GetPSuggestActivitySource"},
    {134, "DeletePSuggestActivity"},
    {141, "TrafficIncident"},
    {142, "GetDirections"},
    {143, "StartPage"},
    {145, "UserEvent3"},
    {149, "TilewrightFeature"},
    {150, "Search"},
    {151, "GetPlace"},
    {152, "Starring"},
    {153, "Reveal"},
    {155, "ListEntityReviews"},
    {156, "Suggest"},
    {157, "Viewport"},
    {158, "ListEntityPhotos"},
    {159, "UpdateAlias"},
    {160, "AppStart"},
    {161, "LocationDetails"},
    {162, "PlaceAttributeUpdate"},
    {166, "ExternalInvocation"},
    {168, "MapsActivitiesCardList"},
    {171, "TactileSnapToPlace"},
    {172, "ReportDataProblem"},
    {173, "MapPerTile"},
    {174, "DismissTodo"},
    {175, "OfflineUpdate"},
    {178, "ReportTrack"},
    {182, "ListUserReviews"},
    {183, "ListCategories"},
    {184, "ReportTrackParameters"},
    {185, "Geocode"},
    {187, "PuskRegisterDeviceRequest"},
    {189, "TilewrightMap"},
    {192, "TransitTripDetails"},
    {197, "Timeline"},
    {198, "EditMapsActivitiesHistory"},
    {199, "DeletePSuggestActivity"},
    {200, "DirectionsAssist"},
    {203, "PersonalIntelligence"},
    {205, "GetUserPrefs"},
    {206, "WriteUserPrefs"},
    {207, "ListUserPhotos"},
    {208, "UserPhotoEdit"},
    {209, "GetStation"},
    {210, "QuizzoFollowOn"},
    {211, "LocationSharingLocationRead"},
    {212, "UserInfo"},
    {213, "PhotoTakedown"},
    {214, "UserContributions"},
    {215, "SubmitRating"},
    {216, "PersonalNotes"},
    {217, "PeopleAutocomplete"},
    {218, "TodoList"},
    {219, "DismissEditStateNotification"},
    {220, "YourPlaces"},
    {221, "GetContent"},
    {222, "TimelineSegment"},
    {223, "Sync"},
    {224, "AliasSticker"},
    {225, "UpdateScoutryPrefs"},
    {226, "GetScoutrySignUpPage"},
    {227, "PeopleGet"},
    {228, "PeopleWrite"},
    {229, "NearbyTransit"},
    {230, "TodoPhoto"},
    {231, "DismissTodoPhoto"},
    {232, "VoteOnPendingEdit"},
    {238, "UgcTaskSets"},
    {239, "PostContributionThanksPage"},
    {240, "TrafficNotification"},
    {241, "DismissUgcTask"},
    {247, "ListUserFactualEdits"},
    {248, "ThumbsVote"},
    {249, "UgcTaskAnswer"},
    {250, "LocationSharingCancelShare"},
    {251, "KnowledgeDetails"},
    {253, "UpdateSharedJourney"},
    {254, "CancelSharedJourney"},
    {255, "UserToUserBlocking"},
    {256, "PlaceListShare"},
    {257, "PromotedPinAds"},
    {258, "OfferingWrite"},
    {261, "PlaceListFollow"},
    {262, "PlaceListGet"},
    {263, "TrafficToPlaceNotification"},
    {264, "BlockAdDomain"},
    {265, "OfflineGetRegionSize"},
    {266, "OfferingDetails"},
    {268, "LocationSharingCreateSharedJourney"},
    {270, "OfferingSuggest"},
    {274, "GetLocalStream"},
    {278, "LocalPosts"},
    {281, "Explore"},
    {297, "CreateShareableUrl"},
    {300, "EntityLists"},
    {302, "CreateListItem"},
    {303, "DeleteListItem"},
    {306, "GetList"},
    {307, "UpdateListRole"},
    {309, "ListLists"},
    {313, "UpdateListVisibility"},
    {315, "GetListParticipants"},
    {357, "UpdateListCustomData"},
    {358, "GetListMetadata"},
    {366, "GetCreatorProfile"},
    {381, "ListFollows"},
    {399, "GetProxyPhoneNumber"},
    {400, "CreateUgcPost"},
    {401, "DeleteUgcPost"},
    {402, "GetUgcPost"},
    {403, "ListUgcPost"},
    {404, "UpdateUgcPost"},
    {405, "VoteUgcPost"},
    {409, "WriteOwnerResponseToReview"},
    {410, "DeleteOwnerResponseToReview"},
    {423, "GetCallInsights"},
    {424, "ListCallDetails"},
    {425, "UpdateListingCallsStatus"},
    {440, "ListUserPublicLists"},
    {450, "GetPlacePreview"},
    {460, "ListQuizzoQuestions"},
};
// Has to change together with the table: a row added or dropped stops the build until the count is
// adjusted.
static_assert(std::size(kRequestIdNameTable) == 131);

// Compares each row with the one before it, hence the start at 1. Equal neighbours fail as well as
// descending ones, so passing also proves that each id occurs once: 133, 134 is accepted, while
// 134, 134 is not.
constexpr bool IsSortedById() {
  for (size_t i = 1; i < std::size(kRequestIdNameTable); ++i) {
    if (kRequestIdNameTable[i - 1].id >= kRequestIdNameTable[i].id) return false;
  }
  return true;
}
// The binary search may miss existing ids in an unsorted table, so a misplaced row is stopped here
// at build time.
static_assert(IsSortedById());

// Matches exact statuses, not classes of them: 418 gets 12, and so does 204, since 200 is the only
// status listed as success.
int32_t StatusKeyFromHTTPStatus(int64_t status) {
  switch (status) {
  case 200:
    // The same key as for no error at all, so an error object that carries status 200 still counts
    // as success.
    return 0;
  case 400:
    return 18;
  case 401:
    return 21;
  case 403:
    return 20;
  case 404:
  case 410:
    return 13;
  // Shares the timeout key with URL-loading code -1001; 504 below has a key of its own and is not
  // counted as a timeout.
  case 408:
    return 1;
  case 412:
    return 16;
  case 500:
    return 9;
  case 502:
    return 17;
  case 503:
    return 22;
  case 504:
    return 15;
  default:
    return 12;
  }
}

// The ranges include both ends, and as the codes are negative the lower bound is the number
// further from zero: -3007 and -3000 both give 2, while -3008 falls through to 12.
int32_t StatusKeyFromURLError(int64_t code) {
  if (code >= -3007 && code <= -3000) return 2;
  if (code == -2000 || (code >= -1206 && code <= -1200) || code == -1102 || code == -1013) return 8;
  if (code >= -1017 && code <= -1014) return 4;
  if (code == -1012 || code == -999) return 3;
  if (code == -1011) return 9;
  // Takes -1008 out of the middle of the run -1009 to -1003, whose other codes give 10 on the next
  // line. If that line were widened to one range, this test would have to stay ahead of it.
  if (code == -1010 || code == -1008 || code == -1000) return 7;
  if (code == -1009 || (code >= -1007 && code <= -1003)) return 10;
  if (code == -1002) return 11;
  if (code == -1001) return 1;
  return 12;
}

// Shares no codes with the URL mapping: -1009 means no connectivity there but is unclassified
// here.
int32_t StatusKeyFromDASHError(int64_t code) {
  switch (code) {
  case 100:
    return 6;  // reply request id mismatch
  case 101:
    return 4;  // reply parse failure
  default:
    return 12;
  }
}

}  // namespace

const char* KVTRequestKindName(int32_t requestId) {
  const auto* end = std::end(kRequestIdNameTable);
  // Finds the first row whose id is not below the requested one, which need not be a match: 108
  // stops at the row for 120, and 461 runs past the last row.
  const auto* it =
      std::lower_bound(std::begin(kRequestIdNameTable), end, requestId,
                       [](const RequestKind& kind, int32_t id) { return kind.id < id; });
  // The end test must come before the read of `it->id`, and the equality test turns a gap such as
  // 108 into null.
  return it != end && it->id == requestId ? it->name : nullptr;
}

std::optional<std::string> KVTRequestPerformanceCounterName(std::string_view metric,
                                                            int32_t requestId) {
  // An unknown id ends here, so no counter with an incomplete name is formed. The parts are joined
  // without separators and the metric is not checked: "NumTries" with 199 gives
  // "RequestPerformanceNumTriesDeletePSuggestActivity".
  const char* kind = KVTRequestKindName(requestId);
  if (kind == nullptr) return std::nullopt;
  return KVTx_corex::StrCat("RequestPerformance", metric, kind);
}

int32_t KVTRequestPerformanceStatusKeyFromError(const platform::foundation::Error* error) {
  if (error == nullptr) return 0;
  const std::string& domain = error->domain();
  // The domain decides which mapping reads the code, because the same number can occur in several
  // domains. An HTTP 503 gives 22, but 503 under the URL domain gives 12.
  if (domain == KVTx_kHBXSessionFetcherStatusDomain) return StatusKeyFromHTTPStatus(error->code());
  if (domain == platform::foundation::kURLErrorDomain) return StatusKeyFromURLError(error->code());
  if (KVTIsDASHConnectionErrorDomain(domain)) return StatusKeyFromDASHError(error->code());
  return 12;
}

bool KVTIsDASHConnectionErrorDomain(std::string_view domain) {
  return domain == kKVTDASHConnectionErrorDomain;
}
